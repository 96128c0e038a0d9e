/*
 * Runs the connections that a derived server or client opens. StartConnection enters a connection
 * in two lists and starts its thread, which alternates between writing one queued message and
 * reading what has arrived until the connection is deactivated or fails. Leaving `connections`
 * stops a connection from being sent to or counted, while `threads_` keeps it until its thread is
 * about to be joined. Both lists are guarded by connLock_, the handler by a lock of its own.
 */
#include "kinect/net/TcpNetPeer.h"

#include <algorithm>

#include "platform/net/NetClock.h"

namespace orvane {

TcpNetPeer::TcpNetPeer(std::shared_ptr<NetLog> log, std::size_t maxMessageLength)
    : sbConsole(log ? std::move(log) : std::make_shared<NetLog>()), maxMessageLength_(maxMessageLength) {}

// Derived classes must have called CloseAndJoinConnections by now: the threads call their virtual
// methods, and destroying a joinable std::thread terminates the program.
TcpNetPeer::~TcpNetPeer() = default;

void TcpNetPeer::SetReceivedMessageHandler(ReceivedMessageHandler handler) {
  std::lock_guard guard(handlerLock_);
  handler_ = std::move(handler);
}

int TcpNetPeer::GetConnCount() const {
  std::lock_guard guard(connLock_);
  return static_cast<int>(connections.size());
}

bool TcpNetPeer::IsActive() const {
  std::lock_guard guard(connLock_);
  // The empty test is needed because all_of is true for an empty list.
  return !connections.empty() &&
         std::all_of(connections.begin(), connections.end(), [](const auto& c) { return c->isActive.load(); });
}

bool TcpNetPeer::IsReadyToSend() const {
  std::lock_guard guard(connLock_);
  return !connections.empty() &&
         std::all_of(connections.begin(), connections.end(), [](const auto& c) { return c->readyToSend.load(); });
}

void TcpNetPeer::SendMessageToAllConnections(std::shared_ptr<const NetMessageData> message) {
  if (!message) return;
  std::lock_guard guard(connLock_);
  for (const auto& c : connections) c->Enqueue(message);
}

void TcpNetPeer::SendMessageToConnection(std::shared_ptr<const NetMessageData> message, int connId) {
  if (!message) return;
  std::lock_guard guard(connLock_);
  for (const auto& c : connections) {
    if (c->ID == connId) c->Enqueue(message);
  }
}

void TcpNetPeer::Deactivate(const std::shared_ptr<NetConnData>& conn, bool logIt) {
  if (logIt) LogLine(LogLevel::Info, ClosingText(*conn));
  conn->Deactivate();
}

void TcpNetPeer::CloseConnectionsTo(const std::string& remoteIP) {
  std::vector<std::shared_ptr<NetConnData>> closing;
  {
    std::lock_guard guard(connLock_);
    for (auto it = connections.begin(); it != connections.end();) {
      if ((*it)->remoteIP == remoteIP) {
        closing.push_back(*it);
        it = connections.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Done after the lock is released. The connections stay in threads_, so their threads are still
  // joined later.
  for (const auto& c : closing) Deactivate(c, true);
}

void TcpNetPeer::CloseAllConnections() {
  std::vector<std::shared_ptr<NetConnData>> closing;
  {
    std::lock_guard guard(connLock_);
    closing.swap(connections);
  }
  for (const auto& c : closing) Deactivate(c, true);
}

void TcpNetPeer::StartConnection(std::shared_ptr<NetConnData> conn,
                                 std::shared_ptr<const NetMessageData> msgOnConnect) {
  // Comes before the lock below, since it takes the same non-recursive mutex.
  ReapFinished();
  conn->isActive = true;
  if (msgOnConnect) conn->Enqueue(std::move(msgOnConnect));
  // Held until the thread is assigned, so that a concurrent close or reap cannot find an entry in
  // threads_ without its thread.
  std::lock_guard guard(connLock_);
  connections.push_back(conn);
  threads_.push_back(conn);
  conn->thread = std::thread([this, conn] { NetClientProc(conn); });
}

void TcpNetPeer::NetClientProc(const std::shared_ptr<NetConnData>& conn) {
  std::vector<uint8_t> buffer(tmpBufferSize);
  conn->framer = NetMessageFramer(maxMessageLength_);
  const auto decompressor = Decompressor();
  const auto deliver = [&](const uint8_t* bytes, std::size_t size) {
    ReceivedMessageEventArgs args;
    args.message.SetDecompressor(decompressor);
    std::string error;
    // A message that does not unwrap is dropped and the connection goes on; a framing error
    // further down ends it.
    if (!args.message.UnwrapMessage(bytes, size, &error)) {
      LogLine(LogLevel::Warning, "Dropped message from " + conn->remoteIP + ": " + error);
      return;
    }
    // Copied under the lock and called outside it, so a handler can install another one without
    // deadlock.
    ReceivedMessageHandler handler;
    {
      std::lock_guard guard(handlerLock_);
      handler = handler_;
    }
    if (!handler) return;
    // An exception leaving a thread function would terminate the program.
    try {
      handler(*conn, args);
    } catch (const std::exception& e) {
      LogLine(LogLevel::Error, std::string("Error handling a message from ") + conn->remoteIP + ": " + e.what());
    }
  };

  while (conn->isActive) {
    if (auto message = conn->Dequeue()) {
      if (auto bytes = message->WrapMessage()) {
        conn->readyToSend = false;
        std::string error;
        const bool ok = conn->stream->WriteAll(bytes->data(), bytes->size(), &error);
        conn->readyToSend = true;
        if (ok) {
          ++messagesSent_;
          bytesSent_ += bytes->size();
        } else {
          // A write that fails after deactivation is expected and not reported.
          if (conn->isActive) LogLine(LogLevel::Error, SendErrorText(error));
          break;
        }
      }
    }
    std::size_t n = 0;
    std::string error;
    // With more messages queued the read just polls; otherwise it waits up to 10 ms, which is also
    // about how long a newly queued message can sit while the link is idle.
    const auto wait = conn->QueueLength() > 0 ? net::Millis(0) : net::Millis(10);
    const auto r = conn->stream->Read(buffer.data(), buffer.size(), wait, n, &error);
    if (r == net::TcpStream::ReadResult::Timeout) continue;
    if (r != net::TcpStream::ReadResult::Data) break;  // closed by the peer, shut down or failed
    conn->messageReceiveTime = net::NowTicks();
    if (!conn->framer.Feed(buffer.data(), n, deliver, &error)) {
      LogLine(LogLevel::Error, "Closing connection to " + conn->remoteIP + ": " + error);
      break;
    }
  }
  conn->isActive = false;
  conn->ClearQueue();
  LogLine(LogLevel::Info, ClosedText(*conn));
  conn->stream->Shutdown();
  Remove(conn);
  // Set last: ReapFinished joins threads with this flag set, so its join finds the thread almost
  // at its end.
  conn->finished = true;
}

void TcpNetPeer::Remove(const std::shared_ptr<NetConnData>& conn) {
  std::lock_guard guard(connLock_);
  connections.erase(std::remove(connections.begin(), connections.end(), conn), connections.end());
}

void TcpNetPeer::ReapFinished() {
  std::vector<std::shared_ptr<NetConnData>> done;
  {
    std::lock_guard guard(connLock_);
    for (auto it = threads_.begin(); it != threads_.end();) {
      if ((*it)->finished) {
        done.push_back(*it);
        it = threads_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& c : done) {
    if (c->thread.joinable()) c->thread.join();
  }
}

void TcpNetPeer::CloseAndJoinConnections() {
  std::vector<std::shared_ptr<NetConnData>> all;
  {
    std::lock_guard guard(connLock_);
    all = threads_;
    threads_.clear();
  }
  // All are told to end before the first join, so that they wind down together.
  for (auto& c : all) c->Deactivate();
  // The lock is not held here because an ending thread takes it in Remove. A connection thread
  // must not call this, as it would join itself.
  for (auto& c : all) {
    if (c->thread.joinable()) c->thread.join();
  }
}

}  // namespace orvane
