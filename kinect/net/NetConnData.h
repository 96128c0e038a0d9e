#pragma once
// One TCP connection of the sensor stream (either side): the receive framing, the send queue of
// at most two messages and the state its peer's I/O thread shares with other threads.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kinect/net/NetMessageData.h"
#include "platform/net/Sockets.h"

namespace orvane {

// Cuts a byte stream into whole messages. The length field must lie between headerSize and the
// cap; it may arrive split across reads. The buffer grows only as the message's bytes arrive, so
// an announced length costs nothing until it is sent.
class NetMessageFramer {
 public:
  // A buffer above this is given back after its message (one of the rare large messages).
  static constexpr std::size_t kKeptCapacity = std::size_t{16} << 20;

  explicit NetMessageFramer(std::size_t maxLength = kDefaultMaxNetMessageLength) : maxLength_(maxLength) {}

  // Feeds a chunk; calls onMessage(bytes, size) for every completed message (length field
  // included). False with `error` at a bad length: the stream cannot be resynchronised.
  bool Feed(const uint8_t* data, std::size_t size, const std::function<void(const uint8_t*, std::size_t)>& onMessage,
            std::string* error);

  int messageSize = 0;    // size of the message being received, length field included (0: not known yet)
  int bytesReceived = 0;  // bytes of it buffered
  int packetCounter = 0;  // chunks that went into it
  std::vector<uint8_t> messageBuffer;  // the bytes received of the message so far

  void ResetCounters() {
    bytesReceived = 0;
    packetCounter = 0;
  }

 private:
  std::size_t maxLength_;
};

// A message queued on one or more connections: wrapped (and compressed) once, by the first
// connection that sends it.
class NetOutMessage {
 public:
  explicit NetOutMessage(std::shared_ptr<const NetMessageData> m) : message(std::move(m)) {}
  // Wrapped now; keeps the wire bytes and the header fields only (`message` has no payload), for
  // a message kept to be sent again.
  static std::shared_ptr<NetOutMessage> Wrapped(const NetMessageData& m);

  const std::shared_ptr<const NetMessageData> message;
  // The wire bytes; null when the message has none (no payload, fields that do not fit).
  std::shared_ptr<const std::vector<uint8_t>> Bytes() const;

 private:
  mutable std::once_flag once_;
  mutable std::shared_ptr<const std::vector<uint8_t>> bytes_;
};

struct NetConnData {
  static constexpr std::size_t MaxMessageQueueLength = 2;

  NetConnData();

  std::unique_ptr<net::TcpStream> stream;
  std::string remoteIP;
  const int ID;
  NetMessageFramer framer;
  std::atomic<bool> readyToSend{true};  // false while a message is being written
  std::atomic<bool> isActive{false};
  std::atomic<uint64_t> messageReceiveTime{0};

  // Queues the message unless two are waiting; false when it was dropped.
  bool Enqueue(std::shared_ptr<const NetMessageData> message);
  bool Enqueue(std::shared_ptr<NetOutMessage> message);
  std::shared_ptr<NetOutMessage> Dequeue();
  std::size_t QueueLength() const;
  void ClearQueue();

  // Stops the connection and ends a blocked read or write (any thread).
  void Deactivate();

  // The message being written and how much of it went out (the peer's I/O thread only).
  std::shared_ptr<const std::vector<uint8_t>> sending;
  std::size_t sendOffset = 0;

 private:
  mutable std::mutex queueLock_;
  std::deque<std::shared_ptr<NetOutMessage>> messageQueue_;
};

struct ReceivedMessageEventArgs {
  NetMessageData message;
  bool synched = false;
};

using ReceivedMessageHandler = std::function<void(NetConnData& conn, ReceivedMessageEventArgs& args)>;

}  // namespace orvane
