#include "kinect/net/UdpBroadcastServer.h"

#include <vector>

#include "kinect/net/NetMessageData.h"
#include "platform/net/NetClock.h"
#include "platform/net/Sockets.h"

namespace orvane {

UdpBroadcastServer::UdpBroadcastServer(int port, std::string name, std::string requestKey, std::string response,
                                       std::shared_ptr<NetLog> log, std::string listenAddress)
    : serverName(std::move(name)),
      sRequestKey(std::move(requestKey)),
      sResponseData(std::move(response)),
      sbConsole(log ? std::move(log) : std::make_shared<NetLog>()) {
  std::string error;
  server = net::UdpSocket::Bind(listenAddress, static_cast<uint16_t>(port), false, &error);
  if (!server) {
    sbConsole->Append(LogLevel::Error, serverName + " SocketException: " + error);
    return;
  }
  boundPort_ = server->Port();
  // Set before the thread starts, or Run could leave its loop at once.
  isServerRunning = true;
  sbConsole->Append(LogLevel::Info, serverName + " started on udp port " + std::to_string(boundPort_));
  thread_ = std::thread([this] { Run(); });
}

UdpBroadcastServer::~UdpBroadcastServer() { Close(); }

void UdpBroadcastServer::Close() {
  isServerRunning = false;
  // The thread uses the socket, so it has to end before the socket is released; an idle thread
  // notices the flag after its 50 ms wait.
  if (thread_.joinable()) thread_.join();
  server.reset();
}

void UdpBroadcastServer::Run() {
  std::vector<uint8_t> buffer(2048);
  while (isServerRunning) {
    std::size_t size = 0;
    // Fresh in each round, so an old error is not logged again on a quiet one.
    std::string from, error;
    uint16_t fromPort = 0;
    if (!server->ReceiveFrom(buffer.data(), buffer.size(), net::Millis(50), size, from, fromPort, &error)) {
      if (!error.empty()) sbConsole->Append(LogLevel::Error, serverName + " error while connecting: " + error);
      continue;
    }
    const std::string text(reinterpret_cast<const char*>(buffer.data()), size);
    const std::string endpoint = from + ":" + std::to_string(fromPort);
    // Compared over the full received size, so a trailing newline or zero byte makes the request a
    // false one.
    if (text == sRequestKey) {
      sbConsole->Append(LogLevel::Info, serverName + " received broadcast request from " + from);
      if (!server->SendTo(reinterpret_cast<const uint8_t*>(sResponseData.data()), sResponseData.size(), from, fromPort,
                          &error)) {
        sbConsole->Append(LogLevel::Error, serverName + " error sending to client: " + error);
      }
    } else {
      sbConsole->Append(LogLevel::Error,
                        serverName + " received false request '" + PeerTextForLog(text) + "' from " + endpoint);
    }
  }
  sbConsole->Append(LogLevel::Info, serverName + " stopped.");
}

std::string RequestDiscovery(const std::string& target, int port, const std::string& requestKey, int timeoutMs,
                             std::string* error, bool (*accept)(const std::string&)) {
  auto socket = net::UdpSocket::Bind("", 0, true, error);
  if (!socket) return {};
  if (!socket->SendTo(reinterpret_cast<const uint8_t*>(requestKey.data()), requestKey.size(), target,
                      static_cast<uint16_t>(port), error)) {
    return {};
  }
  std::vector<uint8_t> buffer(2048);
  const uint64_t deadline = net::NowTicks() + static_cast<uint64_t>(timeoutMs) * 10000;
  while (net::NowTicks() < deadline) {
    std::size_t size = 0;
    std::string from;
    uint16_t fromPort = 0;
    if (socket->ReceiveFrom(buffer.data(), buffer.size(), net::Millis(100), size, from, fromPort, error)) {
      std::string answer(reinterpret_cast<const char*>(buffer.data()), size);
      if (!accept || accept(answer)) return answer;
    }
  }
  return {};
}

}  // namespace orvane
