#pragma once
// TCP server of one sensor stream: an accept thread and one thread per connection.
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "kinect/net/TcpNetPeer.h"

namespace orvane {

struct TcpNetServerSettings {
  std::string listenAddress;  // empty = all IPv4 interfaces
  // A new connection from an address that is already connected replaces the old one.
  bool replaceConnectionsFromSameAddress = true;
  std::size_t maxMessageLength = kDefaultMaxNetMessageLength;
};

class TcpNetServer : public TcpNetPeer {
 public:
  // Starts listening and the accept thread; IsServerRunning() tells whether listening worked.
  TcpNetServer(int port, std::string name, std::shared_ptr<NetLog> log, TcpNetServerSettings settings = {});
  ~TcpNetServer() override;

  // Stops accepting, ends every connection and joins all threads.
  void Close();
  bool IsServerRunning() const { return isServerRunning; }
  // The port listened on (the given one, or the one picked for port 0).
  int Port() const { return boundPort_; }
  const std::string& Name() const { return serverName; }

 private:
  void StartServer();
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
  std::thread acceptThread_;
};

}  // namespace orvane
