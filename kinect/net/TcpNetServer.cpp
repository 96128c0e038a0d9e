/*
 * Accepts clients on one thread and passes them to the base class, which gives each a thread of
 * its own. The constructor does the listening; if that fails, no thread starts and the object
 * stays stopped.
 */
#include "kinect/net/TcpNetServer.h"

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
  // Set before the thread starts, because StartServer loops only while it is true.
  isServerRunning = true;
  const std::string shown = settings_.listenAddress.empty() ? net::LocalHostAddress() : settings_.listenAddress;
  LogLine(LogLevel::Info, serverName + " started on " + shown + ":" + std::to_string(boundPort_));
  acceptThread_ = std::thread([this] { StartServer(); });
}

TcpNetServer::~TcpNetServer() { Close(); }

void TcpNetServer::StartServer() {
  while (isServerRunning) {
    std::string error;
    // The 50 ms limit lets the loop notice Close and reap ended connections while no client
    // arrives.
    auto stream = server->Accept(net::Millis(50), &error);
    if (stream) {
      HandleNetClientConnected(std::move(stream));
    } else if (!error.empty() && isServerRunning) {
      LogLine(LogLevel::Error, serverName + " error while connecting: " + error);
    }
    ReapFinished();
  }
  LogLine(LogLevel::Info, serverName + " stopped.");
}

void TcpNetServer::HandleNetClientConnected(std::unique_ptr<net::TcpStream> stream) {
  auto conn = std::make_shared<NetConnData>();
  conn->remoteIP = stream->RemoteAddress();
  conn->stream = std::move(stream);
  // Runs before the new connection is listed, or it would be closed as well.
  if (settings_.replaceConnectionsFromSameAddress) CloseConnectionsTo(conn->remoteIP);
  LogLine(LogLevel::Info, serverName + " connected to client " + conn->remoteIP);
  StartConnection(std::move(conn), nullptr);
}

void TcpNetServer::Close() {
  isServerRunning = false;
  // The accept thread uses server and can still add a connection, so it is joined before the
  // connections are closed and the listener released.
  if (acceptThread_.joinable()) acceptThread_.join();
  CloseAndJoinConnections();
  server.reset();
}

}  // namespace orvane
