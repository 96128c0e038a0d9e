#pragma once
// Holds received frames back until every required stream has delivered the frame of the same
// capture (frame key = timestamp / 10). At most 10 keys wait; a completed set is handed out and
// it and every older key are dropped.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "kinect/net/NetMessageData.h"

namespace orvane {

class NetFrameSync {
 public:
  static constexpr std::size_t kMaxKeys = 10;

  // The message types a set needs now (asked at every check: a stream that is not connected
  // is not waited for).
  explicit NetFrameSync(std::function<std::set<NetMessageType>()> required) : required_(std::move(required)) {}

  // Adds the message; returns the completed set (in type order), or nothing.
  std::vector<NetMessageData> Add(NetMessageData message);
  std::size_t KeyCount() const;
  void Clear();

 private:
  std::function<std::set<NetMessageType>()> required_;
  mutable std::mutex syncMessageLock;
  std::map<uint64_t, std::map<NetMessageType, NetMessageData>> dictNetMessageData;  // ordered by key
};

}  // namespace orvane
