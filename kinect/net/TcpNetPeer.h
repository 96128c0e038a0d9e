#pragma once
// What the stream's TCP server and client share: the connection list and one I/O thread that
// serves every connection of the peer with poll(): it writes queued messages as soon as they are
// queued (a queue wakes it), reads and frames what arrives and hands whole messages to the
// handler. An idle connection costs a socket and a small buffer, no thread. Closing ends and
// joins the thread, so no handler runs after it.
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kinect/net/NetConnData.h"
#include "kinect/net/NetLog.h"

namespace orvane {

class TcpNetPeer {
 public:
  static constexpr std::size_t tmpBufferSize = 640000;

  virtual ~TcpNetPeer();

  // The handler of received messages, called on the I/O thread; replaces any earlier one.
  void SetReceivedMessageHandler(ReceivedMessageHandler handler);

  bool IsConnected() const { return GetConnCount() > 0; }
  int GetConnCount() const;
  // At least one connection, all of them active.
  bool IsActive() const;
  // At least one connection, none with a write in flight.
  bool IsReadyToSend() const;
  // Some connection still has a message queued or being written.
  bool HasPendingSends() const;
  // Queues the message on every connection (dropped where two are waiting); it is wrapped and
  // compressed once for all of them.
  void SendMessageToAllConnections(std::shared_ptr<const NetMessageData> message);
  // The same for a message kept to be sent again: its wire bytes are made once for every send.
  void SendMessageToAllConnections(const std::shared_ptr<NetOutMessage>& message);
  void SendMessageToConnection(std::shared_ptr<const NetMessageData> message, int connId);
  void CloseConnectionsTo(const std::string& remoteIP);
  void CloseAllConnections();

  // Messages (and their bytes) handed to the sockets of all connections so far.
  uint64_t MessagesSent() const { return messagesSent_; }
  uint64_t BytesSent() const { return bytesSent_; }

 protected:
  TcpNetPeer(std::shared_ptr<NetLog> log, std::size_t maxMessageLength);

  // Adds the connection to the I/O thread (started when it is not running).
  void StartConnection(std::shared_ptr<NetConnData> conn, std::shared_ptr<const NetMessageData> msgOnConnect);
  // Starts the I/O thread with a listening socket it watches for connections (OnAcceptable).
  void StartListening(int listenFd);
  // Ends the I/O thread and every connection.
  void CloseAndJoinConnections();
  void Deactivate(const std::shared_ptr<NetConnData>& conn, bool logIt);

  // I/O thread: the listening socket has a connection waiting.
  virtual void OnAcceptable() {}
  virtual void LogLine(LogLevel level, const std::string& line) = 0;
  virtual std::string ClosedText(const NetConnData& conn) const = 0;
  virtual std::string ClosingText(const NetConnData& conn) const = 0;
  virtual std::string SendErrorText(const std::string& reason) const = 0;
  virtual std::shared_ptr<const NetDecompressor> Decompressor() const { return nullptr; }

  std::shared_ptr<NetLog> sbConsole;
  const std::size_t maxMessageLength_;
  mutable std::mutex connLock_;
  std::vector<std::shared_ptr<NetConnData>> connections;  // live ones

 private:
  void EnsureIoThreadLocked();
  void IoLoop();
  // Writes what the connection has queued until the socket takes no more; false on failure.
  bool Pump(NetConnData& conn);
  // Reads what is there and delivers whole messages; false when the connection ends.
  bool Receive(NetConnData& conn, std::vector<uint8_t>& buffer);
  void Deliver(NetConnData& conn, const uint8_t* bytes, std::size_t size);
  // Ends a connection on the I/O thread (or after it was joined).
  void Finish(const std::shared_ptr<NetConnData>& conn);

  std::vector<std::shared_ptr<NetConnData>> served_;  // every connection the I/O thread still owns
  int listenFd_ = -1;
  net::Waker waker_;
  std::thread ioThread_;
  std::atomic<bool> stopping_{false};
  std::atomic<uint64_t> messagesSent_{0};
  std::atomic<uint64_t> bytesSent_{0};
  mutable std::mutex handlerLock_;
  ReceivedMessageHandler handler_;
};

}  // namespace orvane
