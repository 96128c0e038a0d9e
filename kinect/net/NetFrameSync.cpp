/*
 * Groups messages by capture time under one lock and releases a group once all required types are
 * present.
 */
#include "kinect/net/NetFrameSync.h"

namespace orvane {

std::vector<NetMessageData> NetFrameSync::Add(NetMessageData message) {
  // Asked before locking, so the callback never runs under the mutex.
  const std::set<NetMessageType> required = required_();
  std::lock_guard guard(syncMessageLock);
  // Integer division: timestamps 1230 and 1239 share key 123.
  const uint64_t key = message.timestamp / 10;
  const NetMessageType type = message.msgType;
  auto& frames = dictNetMessageData[key];
  // A repeated type replaces the earlier frame.
  frames.insert_or_assign(type, std::move(message));
  while (dictNetMessageData.size() > kMaxKeys) dictNetMessageData.erase(dictNetMessageData.begin());
  auto it = dictNetMessageData.find(key);
  if (it == dictNetMessageData.end()) return {};  // the key itself was the oldest
  for (NetMessageType t : required) {
    if (!it->second.count(t)) return {};
  }
  std::vector<NetMessageData> set;
  for (auto& [t, m] : it->second) set.push_back(std::move(m));
  // The end is exclusive, so next(it) includes the completed key.
  dictNetMessageData.erase(dictNetMessageData.begin(), std::next(it));
  return set;
}

std::size_t NetFrameSync::KeyCount() const {
  std::lock_guard guard(syncMessageLock);
  return dictNetMessageData.size();
}

void NetFrameSync::Clear() {
  std::lock_guard guard(syncMessageLock);
  dictNetMessageData.clear();
}

}  // namespace orvane
