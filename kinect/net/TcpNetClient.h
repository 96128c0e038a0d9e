#pragma once
// TCP client of one sensor stream: connects on a thread of its own and hands the connection to
// the peer's I/O thread.
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "kinect/net/TcpNetPeer.h"

namespace orvane {

class TcpNetClient : public TcpNetPeer {
 public:
  static constexpr int kConnectTimeoutMs = 2000;

  // `decompressor` is attached to every received message (none: compressed ones stay so).
  TcpNetClient(std::shared_ptr<NetLog> log, std::shared_ptr<const NetDecompressor> decompressor,
               std::size_t maxMessageLength = kDefaultMaxNetMessageLength);
  ~TcpNetClient() override;

  // Starts connecting; `msgOnConnect` is queued as soon as the connection is up.
  void ConnectToServer(const std::string& host, int port, std::string streamDesc,
                       std::shared_ptr<const NetMessageData> msgOnConnect);
  // Ends the connection (or the attempt) and joins every thread.
  void Close();
  // True while connecting.
  bool IsConnecting() const { return connecting_; }

 private:
  void LogLine(LogLevel level, const std::string& line) override { sbConsole->Replace(level, line); }
  std::string ClosedText(const NetConnData&) const override { return "Connection to " + streamDesc + " server closed."; }
  std::string ClosingText(const NetConnData& c) const override {
    return "Closing connection to " + streamDesc + " server " + c.remoteIP;
  }
  std::string SendErrorText(const std::string& reason) const override {
    return "Error sending to " + streamDesc + " server: " + reason;
  }
  std::shared_ptr<const NetDecompressor> Decompressor() const override { return decompressor; }

  std::shared_ptr<const NetDecompressor> decompressor;
  std::string streamDesc;
  std::atomic<bool> connecting_{false};
  std::atomic<bool> closing_{false};
  std::thread connectThread_;
};

}  // namespace orvane
