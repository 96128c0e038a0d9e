#pragma once
// A real HTTP server on 127.0.0.1 for client tests, and the frame loop that drives requests.
#include "engine/Engine.h"

#include <httplib.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace orvane::testing {

class LoopbackServer {
 public:
  httplib::Server server;

  // One request per connection, so stopping never waits for an idle keep-alive connection.
  LoopbackServer() { server.set_keep_alive_max_count(1); }

  // Handlers are added to `server` before Start.
  void Start() {
    port_ = server.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LoopbackServer() {
    server.stop();
    if (thread_.joinable()) thread_.join();
  }

  int Port() const { return port_; }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string Url(const std::string& path) const { return Base() + path; }

 private:
  int port_ = 0;
  std::thread thread_;
};

// The parts of a multipart body in the order they arrived, with their contents.
inline std::vector<httplib::MultipartFormData> ReadParts(const httplib::ContentReader& read) {
  std::vector<httplib::MultipartFormData> parts;
  read(
      [&](const httplib::MultipartFormData& header) {
        parts.push_back(header);
        return true;
      },
      [&](const char* data, size_t n) {
        parts.back().content.append(data, n);
        return true;
      });
  return parts;
}

// A loopback port nobody listens on (bound, then closed).
inline int ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Runs 20 ms engine frames (with a short real pause each) until `done` holds or 30 s of real
// time passed. False on the time limit.
inline bool StepUntil(Engine& engine, const std::function<bool()>& done, double frameSeconds = 0.02) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    engine.Step(frameSeconds);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace orvane::testing
