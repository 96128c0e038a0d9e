/*
 * Turns the bytes a connection reads into whole messages and keeps the short queue of messages it
 * has still to write. Received chunks go through Feed, which carries a half-read message over to
 * the next call and passes each finished one to the callback. In the other direction, Enqueue and
 * Dequeue hand shared outgoing messages between threads under the queue lock, and Bytes builds
 * their wire form once for all connections that send them.
 */
#include "kinect/net/NetConnData.h"

#include <algorithm>
#include <cstring>

namespace orvane {

namespace {
std::atomic<int> nextConnId{1};
}

bool NetMessageFramer::Feed(const uint8_t* data, std::size_t size,
                            const std::function<void(const uint8_t*, std::size_t)>& onMessage, std::string* error) {
  while (size > 0) {
    if (messageSize == 0) {
      // The length field, possibly split across chunks.
      const std::size_t take = std::min<std::size_t>(4 - bytesReceived, size);
      messageBuffer.resize(static_cast<std::size_t>(bytesReceived) + take);
      std::memcpy(messageBuffer.data() + bytesReceived, data, take);
      bytesReceived += static_cast<int>(take);
      data += take;
      size -= take;
      ++packetCounter;
      if (bytesReceived < 4) return true;
      const int32_t length = static_cast<int32_t>(uint32_t{messageBuffer[0]} | uint32_t{messageBuffer[1]} << 8 |
                                                  uint32_t{messageBuffer[2]} << 16 | uint32_t{messageBuffer[3]} << 24);
      // The length is checked before anything relies on it. A negative value fails the headerSize
      // test, so the cast to unsigned only sees positive numbers.
      if (length < NetMessageData::headerSize || static_cast<uint64_t>(length) > maxLength_) {
        if (error) *error = "bad message length " + std::to_string(length);
        ResetCounters();
        messageBuffer.clear();
        return false;
      }
      // The length field does not count itself: a length of 114 makes a message of 118 bytes, 4 of
      // which are already buffered.
      messageSize = length + 4;
    }
    // Grows with what arrived (the vector doubles its capacity, so copies stay linear).
    const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(messageSize - bytesReceived), size);
    messageBuffer.resize(static_cast<std::size_t>(bytesReceived) + take);
    std::memcpy(messageBuffer.data() + bytesReceived, data, take);
    bytesReceived += static_cast<int>(take);
    data += take;
    size -= take;
    if (bytesReceived == messageSize) {
      ResetCounters();
      messageSize = 0;
      // The callback gets a pointer into messageBuffer, which is cleared right after, so it must
      // copy what it wants to keep.
      onMessage(messageBuffer.data(), messageBuffer.size());
      messageBuffer.clear();
      if (messageBuffer.capacity() > kKeptCapacity) messageBuffer.shrink_to_fit();
    }
  }
  return true;
}

std::shared_ptr<const std::vector<uint8_t>> NetOutMessage::Bytes() const {
  std::call_once(once_, [this] {
    if (!message) return;
    if (auto wire = message->WrapMessage()) bytes_ = std::make_shared<const std::vector<uint8_t>>(std::move(*wire));
  });
  return bytes_;
}

std::shared_ptr<NetOutMessage> NetOutMessage::Wrapped(const NetMessageData& m) {
  auto out = std::make_shared<NetOutMessage>(
      std::make_shared<NetMessageData>(m.msgType, m.encType, m.frameWidth, m.frameHeight, m.timestamp));
  // Using up once_ here keeps Bytes() from later trying to wrap the stored message, which has no
  // payload.
  std::call_once(out->once_, [&] {
    if (auto wire = m.WrapMessage()) out->bytes_ = std::make_shared<const std::vector<uint8_t>>(std::move(*wire));
  });
  return out;
}

NetConnData::NetConnData() : ID(nextConnId.fetch_add(1)) {}

bool NetConnData::Enqueue(std::shared_ptr<const NetMessageData> message) {
  return Enqueue(std::make_shared<NetOutMessage>(std::move(message)));
}

bool NetConnData::Enqueue(std::shared_ptr<NetOutMessage> message) {
  std::lock_guard guard(queueLock_);
  // A full queue refuses the newest message; the two already waiting stay.
  if (messageQueue_.size() >= MaxMessageQueueLength) return false;
  messageQueue_.push_back(std::move(message));
  return true;
}

std::shared_ptr<NetOutMessage> NetConnData::Dequeue() {
  std::lock_guard guard(queueLock_);
  if (messageQueue_.empty()) return nullptr;
  auto m = std::move(messageQueue_.front());
  messageQueue_.pop_front();
  return m;
}

std::size_t NetConnData::QueueLength() const {
  std::lock_guard guard(queueLock_);
  return messageQueue_.size();
}

void NetConnData::ClearQueue() {
  std::lock_guard guard(queueLock_);
  messageQueue_.clear();
}

void NetConnData::Deactivate() {
  // The flag goes first, so a thread woken by Shutdown already finds isActive false.
  isActive = false;
  if (stream) stream->Shutdown();
}

}  // namespace orvane
