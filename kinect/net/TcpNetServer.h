#pragma once
// TCP server of one sensor stream: the peer's I/O thread accepts and serves every connection.
// Connections are bounded per server and per remote address.
#include <atomic>
#include <memory>
#include <string>

#include "kinect/net/TcpNetPeer.h"

namespace orvane {

// Longest message a client may send to a server: clients send only control messages (a
// control byte; nothing near this).
inline constexpr std::size_t kMaxClientMessageLength = 512;

struct TcpNetServerSettings {
  std::string listenAddress;  // empty = all IPv4 interfaces
  // A new connection from an address that is already connected replaces the old one.
  bool replaceConnectionsFromSameAddress = true;
  std::size_t maxMessageLength = kMaxClientMessageLength;
  // Connections beyond these are closed as they are accepted.
  int maxConnections = 16;
  int maxConnectionsPerAddress = 8;
};

class TcpNetServer : public TcpNetPeer {
 public:
  // Starts listening and serving; IsServerRunning() tells whether listening worked.
  TcpNetServer(int port, std::string name, std::shared_ptr<NetLog> log, TcpNetServerSettings settings = {});
  ~TcpNetServer() override;

  // Stops accepting, ends every connection and joins the thread.
  void Close();
  bool IsServerRunning() const { return isServerRunning; }
  // The port listened on (the given one, or the one picked for port 0).
  int Port() const { return boundPort_; }
  const std::string& Name() const { return serverName; }
  // Connections closed at once because a bound was reached.
  uint64_t RefusedCount() const { return refused_; }

 private:
  void OnAcceptable() override;
  void HandleNetClientConnected(std::unique_ptr<net::TcpStream> stream);
  void LogLine(LogLevel level, const std::string& line) override { sbConsole->Append(level, line); }
  std::string ClosedText(const NetConnData& c) const override {
    return serverName + " connection to client " + c.remoteIP + " closed.";
  }
  std::string ClosingText(const NetConnData& c) const override {
    return serverName + " closing connection to client " + c.remoteIP;
  }
  std::string SendErrorText(const std::string& reason) const override {
    return serverName + " error sending to client: " + reason;
  }

  const int serverPort;
  const std::string serverName;
  const TcpNetServerSettings settings_;
  std::unique_ptr<net::TcpListener> server;
  std::atomic<bool> isServerRunning{false};
  int boundPort_ = 0;
  std::atomic<uint64_t> refused_{0};
  uint64_t lastRefusalLog_ = 0;
};

}  // namespace orvane
