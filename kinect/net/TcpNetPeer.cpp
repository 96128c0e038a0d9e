#include "kinect/net/TcpNetPeer.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

#include "platform/net/NetClock.h"

namespace orvane {

namespace {
// The I/O thread wakes at least this often even when nothing happens.
constexpr int kIdleWaitMs = 500;
// Reads of one connection per wake-up before the others get their turn.
constexpr int kReadsPerTurn = 8;
}  // namespace

TcpNetPeer::TcpNetPeer(std::shared_ptr<NetLog> log, std::size_t maxMessageLength)
    : sbConsole(log ? std::move(log) : std::make_shared<NetLog>()), maxMessageLength_(maxMessageLength) {}

TcpNetPeer::~TcpNetPeer() {
  // Derived classes close first (their overrides are gone by now); this only frees.
  if (ioThread_.joinable()) {
    stopping_ = true;
    waker_.Wake();
    ioThread_.join();
  }
}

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

bool TcpNetPeer::HasPendingSends() const {
  std::lock_guard guard(connLock_);
  return std::any_of(connections.begin(), connections.end(),
                     [](const auto& c) { return c->isActive && (!c->readyToSend || c->QueueLength() > 0); });
}

void TcpNetPeer::SendMessageToAllConnections(std::shared_ptr<const NetMessageData> message) {
  if (!message) return;
  SendMessageToAllConnections(std::make_shared<NetOutMessage>(std::move(message)));
}

void TcpNetPeer::SendMessageToAllConnections(const std::shared_ptr<NetOutMessage>& out) {
  if (!out || !out->message) return;
  bool queued = false;
  {
    std::lock_guard guard(connLock_);
    for (const auto& c : connections) queued = c->Enqueue(out) || queued;
  }
  if (queued) waker_.Wake();
}

void TcpNetPeer::SendMessageToConnection(std::shared_ptr<const NetMessageData> message, int connId) {
  if (!message) return;
  bool queued = false;
  {
    std::lock_guard guard(connLock_);
    for (const auto& c : connections) {
      if (c->ID == connId) queued = c->Enqueue(message) || queued;
    }
  }
  if (queued) waker_.Wake();
}

void TcpNetPeer::Deactivate(const std::shared_ptr<NetConnData>& conn, bool logIt) {
  if (logIt) LogLine(LogLevel::Info, ClosingText(*conn));
  conn->Deactivate();
  waker_.Wake();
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

void TcpNetPeer::EnsureIoThreadLocked() {
  // While closing (a connection accepted on the way out) no new thread: closing finishes it.
  if (ioThread_.joinable() || stopping_) return;
  ioThread_ = std::thread([this] { IoLoop(); });
}

void TcpNetPeer::StartConnection(std::shared_ptr<NetConnData> conn,
                                 std::shared_ptr<const NetMessageData> msgOnConnect) {
  conn->isActive = true;
  conn->framer = NetMessageFramer(maxMessageLength_);
  conn->stream->SetNonBlocking(true);
  if (msgOnConnect) conn->Enqueue(std::move(msgOnConnect));
  {
    std::lock_guard guard(connLock_);
    connections.push_back(conn);
    served_.push_back(conn);
    EnsureIoThreadLocked();
  }
  waker_.Wake();
}

void TcpNetPeer::StartListening(int listenFd) {
  std::lock_guard guard(connLock_);
  listenFd_ = listenFd;
  EnsureIoThreadLocked();
}

void TcpNetPeer::Deliver(NetConnData& conn, const uint8_t* bytes, std::size_t size) {
  ReceivedMessageEventArgs args;
  args.message.SetDecompressor(Decompressor());
  std::string error;
  if (!args.message.UnwrapMessage(bytes, size, &error)) {
    LogLine(LogLevel::Warning, "Dropped message from " + conn.remoteIP + ": " + error);
    return;
  }
  ReceivedMessageHandler handler;
  {
    std::lock_guard guard(handlerLock_);
    handler = handler_;
  }
  if (!handler) return;
  try {
    handler(conn, args);
  } catch (const std::exception& e) {
    LogLine(LogLevel::Error, std::string("Error handling a message from ") + conn.remoteIP + ": " + e.what());
  }
}

bool TcpNetPeer::Pump(NetConnData& conn) {
  for (;;) {
    if (!conn.sending) {
      conn.readyToSend = false;  // before the queue empties: a message is never unaccounted for
      auto next = conn.Dequeue();
      if (!next) {
        conn.readyToSend = true;
        return true;
      }
      conn.sending = next->Bytes();
      conn.sendOffset = 0;
      if (!conn.sending) continue;
      // Counted as it goes to the socket, so a peer never holds a message not counted yet.
      ++messagesSent_;
      bytesSent_ += conn.sending->size();
    }
    const std::vector<uint8_t>& bytes = *conn.sending;
    std::size_t written = 0;
    std::string error;
    if (!conn.stream->WriteAvailable(bytes.data() + conn.sendOffset, bytes.size() - conn.sendOffset, written,
                                     &error)) {
      if (conn.isActive) LogLine(LogLevel::Error, SendErrorText(error));
      return false;
    }
    conn.sendOffset += written;
    if (conn.sendOffset < bytes.size()) return true;  // the socket takes no more for now
    conn.sending.reset();
    conn.readyToSend = true;
  }
}

bool TcpNetPeer::Receive(NetConnData& conn, std::vector<uint8_t>& buffer) {
  for (int i = 0; i < kReadsPerTurn && conn.isActive; ++i) {
    std::size_t n = 0;
    std::string error;
    const auto r = conn.stream->ReadAvailable(buffer.data(), buffer.size(), n, &error);
    if (r == net::TcpStream::ReadResult::Timeout) return true;
    if (r != net::TcpStream::ReadResult::Data) return false;  // closed by the peer, shut down or failed
    conn.messageReceiveTime = net::NowTicks();
    if (!conn.framer.Feed(
            buffer.data(), n, [&](const uint8_t* bytes, std::size_t size) { Deliver(conn, bytes, size); }, &error)) {
      LogLine(LogLevel::Error, "Closing connection to " + conn.remoteIP + ": " + error);
      return false;
    }
    if (n < buffer.size()) return true;
  }
  return true;
}

void TcpNetPeer::Finish(const std::shared_ptr<NetConnData>& conn) {
  conn->isActive = false;
  conn->ClearQueue();
  conn->sending.reset();
  conn->readyToSend = true;
  LogLine(LogLevel::Info, ClosedText(*conn));
  conn->stream->Shutdown();
  std::lock_guard guard(connLock_);
  connections.erase(std::remove(connections.begin(), connections.end(), conn), connections.end());
  served_.erase(std::remove(served_.begin(), served_.end(), conn), served_.end());
}

void TcpNetPeer::IoLoop() {
  std::vector<uint8_t> buffer(tmpBufferSize);
  std::vector<std::shared_ptr<NetConnData>> polled;
  std::vector<pollfd> fds;
  while (!stopping_) {
    int listenFd = -1;
    {
      std::lock_guard guard(connLock_);
      polled = served_;
      listenFd = listenFd_;
    }
    fds.clear();
    fds.push_back({waker_.Fd(), POLLIN, 0});
    if (listenFd >= 0) fds.push_back({listenFd, POLLIN, 0});
    const std::size_t first = fds.size();
    for (const auto& c : polled) {
      const bool output = c->sending || c->QueueLength() > 0;
      fds.push_back({c->stream->NativeHandle(), static_cast<short>(POLLIN | (output ? POLLOUT : 0)), 0});
    }
    const int r = ::poll(fds.data(), static_cast<nfds_t>(fds.size()), kIdleWaitMs);
    if (r < 0 && errno != EINTR) break;
    if (stopping_) break;
    if (fds[0].revents) waker_.Drain();
    for (std::size_t i = 0; i < polled.size(); ++i) {
      const auto& conn = polled[i];
      const short ev = r > 0 ? fds[first + i].revents : 0;
      bool alive = conn->isActive.load();
      // Queued messages go out at once; the socket is nearly always writable.
      if (alive && (conn->sending || conn->QueueLength() > 0) && (!conn->sending || (ev & POLLOUT))) {
        alive = Pump(*conn);
      }
      if (alive && (ev & (POLLIN | POLLHUP | POLLERR))) alive = Receive(*conn, buffer);
      if (!alive || !conn->isActive) Finish(conn);
    }
    if (listenFd >= 0 && r > 0 && (fds[1].revents & POLLIN)) OnAcceptable();
  }
  // Closing: every connection still served ends here.
  {
    std::lock_guard guard(connLock_);
    polled = served_;
  }
  for (const auto& c : polled) Finish(c);
}

void TcpNetPeer::CloseAndJoinConnections() {
  std::thread io;
  {
    std::lock_guard guard(connLock_);
    stopping_ = true;
    io = std::move(ioThread_);
  }
  waker_.Wake();
  if (io.joinable()) io.join();
  std::vector<std::shared_ptr<NetConnData>> rest;
  {
    std::lock_guard guard(connLock_);
    rest = served_;
    listenFd_ = -1;
  }
  for (const auto& c : rest) Finish(c);
  std::lock_guard guard(connLock_);
  stopping_ = false;  // a client may connect again
}

}  // namespace orvane
