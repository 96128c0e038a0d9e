#include "kinect/net/TcpNetServer.h"

#include <algorithm>

#include "platform/net/NetClock.h"

namespace orvane {

TcpNetServer::TcpNetServer(int port, std::string name, std::shared_ptr<NetLog> log, TcpNetServerSettings settings)
    : TcpNetPeer(std::move(log), settings.maxMessageLength),
      serverPort(port),
      serverName(std::move(name)),
      settings_(std::move(settings)) {
  std::string error;
  server = net::TcpListener::Listen(settings_.listenAddress, static_cast<uint16_t>(serverPort), &error);
  if (!server) {
    LogLine(LogLevel::Error, serverName + " SocketException: " + error);
    LogLine(LogLevel::Info, serverName + " stopped.");
    return;
  }
  boundPort_ = server->Port();
  isServerRunning = true;
  const std::string shown = settings_.listenAddress.empty() ? net::LocalHostAddress() : settings_.listenAddress;
  LogLine(LogLevel::Info, serverName + " started on " + shown + ":" + std::to_string(boundPort_));
  StartListening(server->NativeHandle());
}

TcpNetServer::~TcpNetServer() { Close(); }

void TcpNetServer::OnAcceptable() {
  std::string error;
  auto stream = server->Accept(net::Millis(0), &error);
  if (stream) {
    HandleNetClientConnected(std::move(stream));
  } else if (!error.empty() && isServerRunning) {
    LogLine(LogLevel::Error, serverName + " error while connecting: " + error);
  }
}

void TcpNetServer::HandleNetClientConnected(std::unique_ptr<net::TcpStream> stream) {
  auto conn = std::make_shared<NetConnData>();
  conn->remoteIP = stream->RemoteAddress();
  conn->stream = std::move(stream);
  if (settings_.replaceConnectionsFromSameAddress) CloseConnectionsTo(conn->remoteIP);
  int total = 0, fromAddress = 0;
  {
    std::lock_guard guard(connLock_);
    total = static_cast<int>(connections.size());
    fromAddress = static_cast<int>(std::count_if(connections.begin(), connections.end(),
                                                 [&](const auto& c) { return c->remoteIP == conn->remoteIP; }));
  }
  if (total >= settings_.maxConnections || fromAddress >= settings_.maxConnectionsPerAddress) {
    ++refused_;
    // At most one line a second, however fast a peer connects.
    const uint64_t now = net::NowTicks();
    if (lastRefusalLog_ == 0 || now - lastRefusalLog_ >= net::kTicksPerSecond) {
      lastRefusalLog_ = now;
      LogLine(LogLevel::Warning, serverName + " refused client " + conn->remoteIP + ": " +
                                     (total >= settings_.maxConnections ? "too many connections"
                                                                        : "too many connections from this address"));
    }
    conn->stream->Shutdown();
    return;
  }
  LogLine(LogLevel::Info, serverName + " connected to client " + conn->remoteIP);
  StartConnection(std::move(conn), nullptr);
}

void TcpNetServer::Close() {
  const bool wasRunning = isServerRunning.exchange(false);
  CloseAndJoinConnections();
  server.reset();
  if (wasRunning) LogLine(LogLevel::Info, serverName + " stopped.");
}

}  // namespace orvane
