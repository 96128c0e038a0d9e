#pragma once
// One TCP connection of the sensor stream (either side): the receive framing, the send queue of
// at most two messages and the state its connection thread shares with other threads.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kinect/net/NetMessageData.h"
#include "platform/net/Sockets.h"

namespace orvane {

// Cuts a byte stream into whole messages. The length field must lie between headerSize and the
// cap; it may arrive split across reads.
class NetMessageFramer {
 public:
  explicit NetMessageFramer(std::size_t maxLength = kDefaultMaxNetMessageLength) : maxLength_(maxLength) {}

  // Feeds a chunk; calls onMessage(bytes, size) for every completed message (length field
  // included). False with `error` at a bad length: the stream cannot be resynchronised.
  bool Feed(const uint8_t* data, std::size_t size, const std::function<void(const uint8_t*, std::size_t)>& onMessage,
            std::string* error);

  int messageSize = 0;    // size of the message being received, length field included
  int bytesReceived = 0;  // bytes of it buffered
  int packetCounter = 0;  // chunks that went into it
  std::vector<uint8_t> messageBuffer;

  void ResetCounters() {
    bytesReceived = 0;
    packetCounter = 0;
  }

 private:
  std::size_t maxLength_;
};

struct NetConnData {
  static constexpr std::size_t MaxMessageQueueLength = 2;

  NetConnData();

  std::unique_ptr<net::TcpStream> stream;
  std::string remoteIP;
  const int ID;
  NetMessageFramer framer;
  std::atomic<bool> readyToSend{true};  // false while a write is in flight
  std::atomic<bool> isActive{false};
  std::atomic<uint64_t> messageReceiveTime{0};

  // Queues the message unless two are waiting; false when it was dropped.
  bool Enqueue(std::shared_ptr<const NetMessageData> message);
  std::shared_ptr<const NetMessageData> Dequeue();
  std::size_t QueueLength() const;
  void ClearQueue();

  // Stops the connection loop and ends a blocked read or write (any thread).
  void Deactivate();

  // Connection thread; joined by the owner.
  std::thread thread;
  std::atomic<bool> finished{false};

 private:
  mutable std::mutex queueLock_;
  std::deque<std::shared_ptr<const NetMessageData>> messageQueue_;
};

struct ReceivedMessageEventArgs {
  NetMessageData message;
  bool synched = false;
};

using ReceivedMessageHandler = std::function<void(NetConnData& conn, ReceivedMessageEventArgs& args)>;

}  // namespace orvane
