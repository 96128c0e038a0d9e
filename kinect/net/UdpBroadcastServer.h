#pragma once
// Answers discovery datagrams: a datagram equal to the request key gets the response text back
// at its sender's address and port.
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "kinect/net/NetLog.h"

namespace orvane {

namespace net {
class UdpSocket;
}

class UdpBroadcastServer {
 public:
  // Binds to `listenAddress` (empty = all IPv4 interfaces) at `port` and starts its thread.
  UdpBroadcastServer(int port, std::string name, std::string requestKey, std::string response,
                     std::shared_ptr<NetLog> log, std::string listenAddress = {});
  ~UdpBroadcastServer();
  void Close();
  bool IsServerRunning() const { return isServerRunning; }
  int Port() const { return boundPort_; }

 private:
  void Run();

  const std::string serverName;
  const std::string sRequestKey;
  const std::string sResponseData;
  std::shared_ptr<NetLog> sbConsole;
  std::unique_ptr<net::UdpSocket> server;
  std::atomic<bool> isServerRunning{false};
  int boundPort_ = 0;
  std::thread thread_;
};

// Sends the request key to `target` at `port` and waits up to `timeout` for an answer that
// `accept` takes (any datagram without it); the answer's text, or empty. Datagrams it refuses are
// skipped and the wait goes on.
std::string RequestDiscovery(const std::string& target, int port, const std::string& requestKey, int timeoutMs,
                             std::string* error, bool (*accept)(const std::string&) = nullptr);

}  // namespace orvane
