/*
 * Makes the outgoing connection on a helper thread, then hands the open stream to StartConnection,
 * which gives it a second thread for the traffic. Close may be called at either stage.
 */
#include "kinect/net/TcpNetClient.h"

namespace orvane {

TcpNetClient::TcpNetClient(std::shared_ptr<NetLog> log, std::shared_ptr<const NetDecompressor> d,
                           std::size_t maxMessageLength)
    : TcpNetPeer(std::move(log), maxMessageLength), decompressor(std::move(d)) {}

// Must happen here, while the overrides that the connection threads call still exist.
TcpNetClient::~TcpNetClient() { Close(); }

void TcpNetClient::ConnectToServer(const std::string& host, int port, std::string desc,
                                   std::shared_ptr<const NetMessageData> msgOnConnect) {
  // Assigning to a joinable std::thread would terminate the program; the wait can last as long as
  // the pending attempt.
  if (connectThread_.joinable()) connectThread_.join();
  streamDesc = std::move(desc);
  closing_ = false;
  connecting_ = true;
  LogLine(LogLevel::Info, "Connecting to " + streamDesc + " server at " + host + ":" + std::to_string(port));
  connectThread_ = std::thread([this, host, port, msgOnConnect] {
    std::string error;
    auto stream = net::TcpStream::Connect(host, static_cast<uint16_t>(port), net::Millis(kConnectTimeoutMs), &error);
    if (!stream) {
      LogLine(LogLevel::Error, "Connection to " + streamDesc + " server failed: " + error);
    } else if (!closing_) {
      auto conn = std::make_shared<NetConnData>();
      conn->remoteIP = stream->RemoteAddress();
      conn->stream = std::move(stream);
      LogLine(LogLevel::Info, "Connected to " + streamDesc + " server " + conn->remoteIP);
      StartConnection(std::move(conn), msgOnConnect);
    }
    connecting_ = false;
  });
}

void TcpNetClient::Close() {
  closing_ = true;
  // Joined first, because this thread may still be adding a connection that the next call has to
  // end.
  if (connectThread_.joinable()) connectThread_.join();
  CloseAndJoinConnections();
}

}  // namespace orvane
