#pragma once
// What the stream's TCP server and client share: the connection list, the per-connection loop
// (send the queued messages, read and frame what arrives, hand whole messages to the handler)
// and closing, which ends and joins every connection thread.
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kinect/net/NetConnData.h"
#include "kinect/net/NetLog.h"

namespace orvane {

class TcpNetPeer {
 public:
  static constexpr std::size_t tmpBufferSize = 640000;

  virtual ~TcpNetPeer();

  // The handler of received messages, called on connection threads; replaces any earlier one.
  void SetReceivedMessageHandler(ReceivedMessageHandler handler);

  bool IsConnected() const { return GetConnCount() > 0; }
  int GetConnCount() const;
  // At least one connection, all of them active.
  bool IsActive() const;
  // At least one connection, none with a write in flight.
  bool IsReadyToSend() const;
  // Queues the message on every connection (dropped where two are waiting).
  void SendMessageToAllConnections(std::shared_ptr<const NetMessageData> message);
  void SendMessageToConnection(std::shared_ptr<const NetMessageData> message, int connId);
  void CloseConnectionsTo(const std::string& remoteIP);
  void CloseAllConnections();

  // Messages and bytes written so far on all connections.
  uint64_t MessagesSent() const { return messagesSent_; }
  uint64_t BytesSent() const { return bytesSent_; }

 protected:
  TcpNetPeer(std::shared_ptr<NetLog> log, std::size_t maxMessageLength);

  // Adds the connection and starts its thread.
  void StartConnection(std::shared_ptr<NetConnData> conn, std::shared_ptr<const NetMessageData> msgOnConnect);
  // Ends every connection and joins their threads.
  void CloseAndJoinConnections();
  // Joins the threads of connections that ended.
  void ReapFinished();
  void Deactivate(const std::shared_ptr<NetConnData>& conn, bool logIt);

  virtual void LogLine(LogLevel level, const std::string& line) = 0;
  virtual std::string ClosedText(const NetConnData& conn) const = 0;
  virtual std::string ClosingText(const NetConnData& conn) const = 0;
  virtual std::string SendErrorText(const std::string& reason) const = 0;
  virtual std::shared_ptr<const NetDecompressor> Decompressor() const { return nullptr; }

  std::shared_ptr<NetLog> sbConsole;
  const std::size_t maxMessageLength_;
  mutable std::mutex connLock_;
  std::vector<std::shared_ptr<NetConnData>> connections;  // live ones
  std::vector<std::shared_ptr<NetConnData>> threads_;     // every one whose thread is not joined

 private:
  void NetClientProc(const std::shared_ptr<NetConnData>& conn);
  void Remove(const std::shared_ptr<NetConnData>& conn);

  std::atomic<uint64_t> messagesSent_{0};
  std::atomic<uint64_t> bytesSent_{0};
  mutable std::mutex handlerLock_;
  ReceivedMessageHandler handler_;
};

}  // namespace orvane
