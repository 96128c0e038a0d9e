#pragma once
// Blocking TCP and UDP sockets with time-outs, for threads that own one socket each. Shutdown()
// may be called from another thread to end a blocked call.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace orvane::net {

using Millis = std::chrono::milliseconds;

// IPv4 address text of `host`: a literal as it is, else the first IPv4 address it resolves to.
std::optional<std::string> ResolveIPv4(const std::string& host);
// The first non-loopback IPv4 address of this machine, else "localhost".
std::string LocalHostAddress();

class TcpStream {
 public:
  struct Impl;
  explicit TcpStream(std::unique_ptr<Impl> impl);
  ~TcpStream();

  // Connects to an IPv4 address or host name; null (with `error`) on failure or time-out.
  static std::unique_ptr<TcpStream> Connect(const std::string& host, uint16_t port, Millis timeout,
                                            std::string* error);

  enum class ReadResult { Data, Timeout, Closed, Error };
  // Waits at most `timeout` for data and reads up to `capacity` bytes into `buffer`.
  ReadResult Read(uint8_t* buffer, std::size_t capacity, Millis timeout, std::size_t& bytesRead,
                  std::string* error);
  // Writes all bytes; false (with `error`) when the socket fails or is shut down.
  bool WriteAll(const uint8_t* data, std::size_t size, std::string* error);
  // Ends blocked reads and writes (any thread).
  void Shutdown();
  std::string RemoteAddress() const;  // without the port

  // For threads that serve many sockets with poll(): the descriptor, switched to non-blocking
  // use, and calls that never wait. Read: Timeout when nothing is there yet. Write: the bytes
  // taken (maybe 0); false on failure.
  int NativeHandle() const;
  void SetNonBlocking(bool on);
  ReadResult ReadAvailable(uint8_t* buffer, std::size_t capacity, std::size_t& bytesRead, std::string* error);
  bool WriteAvailable(const uint8_t* data, std::size_t size, std::size_t& written, std::string* error);

 private:
  std::unique_ptr<Impl> impl_;
};

class TcpListener {
 public:
  struct Impl;
  ~TcpListener();
  // Listens on `address` (an IPv4 or IPv6 literal; empty = all IPv4 interfaces) at `port`
  // (0 = any free port); null with `error` on failure.
  static std::unique_ptr<TcpListener> Listen(const std::string& address, uint16_t port, std::string* error);
  // Waits at most `timeout` for a connection; null on time-out or error (`error` set on error).
  std::unique_ptr<TcpStream> Accept(Millis timeout, std::string* error);
  uint16_t Port() const;
  int NativeHandle() const;

 private:
  explicit TcpListener(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

class UdpSocket {
 public:
  struct Impl;
  ~UdpSocket();
  // Binds to `address` (empty = all IPv4 interfaces) at `port` (0 = any); broadcasting allowed
  // when `broadcast`.
  static std::unique_ptr<UdpSocket> Bind(const std::string& address, uint16_t port, bool broadcast,
                                         std::string* error);
  bool SendTo(const uint8_t* data, std::size_t size, const std::string& address, uint16_t port, std::string* error);
  // Waits at most `timeout` for a datagram of at most `capacity` bytes; false on time-out or
  // error (`error` set on error).
  bool ReceiveFrom(uint8_t* buffer, std::size_t capacity, Millis timeout, std::size_t& size, std::string& fromAddress,
                   uint16_t& fromPort, std::string* error);
  uint16_t Port() const;

 private:
  explicit UdpSocket(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Wakes a thread waiting in poll() from any thread: its descriptor turns readable on Wake()
// until Drain().
class Waker {
 public:
  Waker();
  ~Waker();
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;
  void Wake();
  void Drain();
  int Fd() const { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace orvane::net
