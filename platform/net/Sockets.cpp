/*
 * Wraps TCP and UDP sockets in classes that report failure by return value, with an optional error
 * text. The sockets share one io_context that is never run, because all calls are synchronous.
 * Calls with a time-out first wait in WaitFor and then make the socket call. A TcpStream starts
 * out blocking, for Read and WriteAll; after SetNonBlocking(true), ReadAvailable and
 * WriteAvailable serve a caller that does its own waiting on NativeHandle. Waker is a descriptor
 * that becomes readable on demand, so it can be polled beside the sockets.
 */
#include "platform/net/Sockets.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include <asio.hpp>

namespace orvane::net {

namespace {

using asio::ip::tcp;
using asio::ip::udp;

// Built on first use, so it exists before the first socket that refers to it.
asio::io_context& Context() {
  static asio::io_context context;
  return context;
}

void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

// 1 readable/writable, 0 time-out, -1 error or hang-up without data. A signal that interrupts
// the wait does not end it: the rest of the time is waited.
int WaitFor(int fd, short events, Millis timeout) {
  using Clock = std::chrono::steady_clock;
  // A negative time-out counts as zero: the descriptor is polled once without waiting.
  const auto deadline = Clock::now() + std::max(timeout, Millis(0));
  for (;;) {
    // Worked out anew after each interruption. Rounding up makes a rest of 0.4 ms a wait of 1 ms;
    // rounding down would poll with 0 and report the time-out early.
    const auto left = std::max(std::chrono::ceil<Millis>(deadline - Clock::now()), Millis(0));
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, static_cast<int>(std::min<Millis::rep>(left.count(), INT_MAX)));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return r;
    // A hang-up or socket error counts as ready, so that the socket call that follows reports the
    // end of the stream or the exact error.
    if (p.revents & (events | POLLHUP | POLLERR)) return 1;
    return -1;
  }
}

// An empty address means all IPv4 interfaces and leaves ec as it was, so callers pass in a clear
// one.
asio::ip::address ListenAddress(const std::string& address, asio::error_code& ec) {
  if (address.empty()) return asio::ip::address_v4::any();
  return asio::ip::make_address(address, ec);
}

}  // namespace

// A literal address is returned without a lookup and keeps its family, so "::1" stays IPv6. A name
// gives its first IPv4 address.
std::optional<std::string> ResolveIPv4(const std::string& host) {
  asio::error_code ec;
  const auto literal = asio::ip::make_address(host, ec);
  if (!ec) return literal.to_string();
  tcp::resolver resolver(Context());
  const auto results = resolver.resolve(tcp::v4(), host, "", ec);
  if (ec || results.empty()) return std::nullopt;
  return results.begin()->endpoint().address().to_string();
}

std::string LocalHostAddress() {
  asio::error_code ec;
  const std::string name = asio::ip::host_name(ec);
  if (!ec) {
    tcp::resolver resolver(Context());
    const auto results = resolver.resolve(tcp::v4(), name, "", ec);
    if (!ec) {
      for (const auto& r : results) {
        const auto a = r.endpoint().address();
        if (a.is_v4() && !a.is_loopback()) return a.to_string();
      }
    }
  }
  return "localhost";
}

// ---- TcpStream ----

struct TcpStream::Impl {
  tcp::socket socket{Context()};
};

TcpStream::TcpStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TcpStream::~TcpStream() = default;

// The time-out covers the handshake only; the name lookup before it takes as long as the resolver
// needs.
std::unique_ptr<TcpStream> TcpStream::Connect(const std::string& host, uint16_t port, Millis timeout,
                                              std::string* error) {
  const auto address = ResolveIPv4(host);
  if (!address) {
    SetError(error, "cannot resolve host");
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  asio::error_code ec;
  const tcp::endpoint endpoint(asio::ip::make_address(*address, ec), port);
  if (!ec) impl->socket.open(endpoint.protocol(), ec);
  if (ec) {
    SetError(error, ec.message());
    return nullptr;
  }
  impl->socket.non_blocking(true, ec);
  // The socket's own connect waits for the handshake without a limit (a peer whose accept queue
  // is full drops the SYN, and the kernel retries for minutes): the wait here is ours, bounded.
  const int fd = impl->socket.native_handle();
  if (::connect(fd, endpoint.data(), static_cast<socklen_t>(endpoint.size())) != 0) {
    if (errno != EINPROGRESS && errno != EINTR && errno != EAGAIN) {
      SetError(error, asio::error_code(errno, asio::system_category()).message());
      return nullptr;
    }
    if (WaitFor(fd, POLLOUT, timeout) != 1) {
      SetError(error, "connection timed out");
      return nullptr;
    }
    // Writable only tells that the attempt is over. SO_ERROR tells how it ended, for instance with
    // a refused connection.
    int soError = 0;
    socklen_t len = sizeof soError;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
    if (soError != 0) {
      SetError(error, asio::error_code(soError, asio::system_category()).message());
      return nullptr;
    }
  }
  // Back to blocking, as WriteAll needs; no_delay then sends small writes at once instead of
  // gathering them.
  impl->socket.non_blocking(false, ec);
  impl->socket.set_option(tcp::no_delay(true), ec);
  return std::make_unique<TcpStream>(std::move(impl));
}

// Waits for the first data only and returns what is there, which may be less than capacity.
// Callers that need a fixed length must loop.
TcpStream::ReadResult TcpStream::Read(uint8_t* buffer, std::size_t capacity, Millis timeout, std::size_t& bytesRead,
                                      std::string* error) {
  bytesRead = 0;
  const int w = WaitFor(impl_->socket.native_handle(), POLLIN, timeout);
  if (w == 0) return ReadResult::Timeout;
  if (w < 0) {
    SetError(error, "socket error");
    return ReadResult::Error;
  }
  asio::error_code ec;
  bytesRead = impl_->socket.read_some(asio::buffer(buffer, capacity), ec);
  // A capacity of 0 also yields no bytes and no error, and would read as Closed, so the buffer
  // must not be empty.
  if (ec == asio::error::eof || (!ec && bytesRead == 0)) return ReadResult::Closed;
  if (ec) {
    SetError(error, ec.message());
    return ReadResult::Error;
  }
  return ReadResult::Data;
}

// Repeats partial writes until all is sent, with no time-out: a peer that stops reading holds the
// caller here. On a non-blocking stream a full send buffer ends it with an error, possibly after
// part of the data went out.
bool TcpStream::WriteAll(const uint8_t* data, std::size_t size, std::string* error) {
  asio::error_code ec;
  asio::write(impl_->socket, asio::buffer(data, size), ec);
  if (ec) SetError(error, ec.message());
  return !ec;
}

// Ends both directions but keeps the descriptor open until destruction, so a thread waiting in
// Read wakes up and its descriptor number cannot be reused meanwhile.
void TcpStream::Shutdown() { ::shutdown(impl_->socket.native_handle(), SHUT_RDWR); }

std::string TcpStream::RemoteAddress() const {
  asio::error_code ec;
  const auto endpoint = impl_->socket.remote_endpoint(ec);
  return ec ? std::string() : endpoint.address().to_string();
}

int TcpStream::NativeHandle() const { return impl_->socket.native_handle(); }

void TcpStream::SetNonBlocking(bool on) {
  asio::error_code ec;
  impl_->socket.non_blocking(on, ec);
}

// Does not wait by itself, so the stream must be non-blocking. Timeout here means that nothing has
// arrived yet.
TcpStream::ReadResult TcpStream::ReadAvailable(uint8_t* buffer, std::size_t capacity, std::size_t& bytesRead,
                                               std::string* error) {
  bytesRead = 0;
  asio::error_code ec;
  bytesRead = impl_->socket.read_some(asio::buffer(buffer, capacity), ec);
  if (ec == asio::error::would_block || ec == asio::error::try_again) return ReadResult::Timeout;
  if (ec == asio::error::eof || (!ec && bytesRead == 0)) return ReadResult::Closed;
  if (ec) {
    SetError(error, ec.message());
    return ReadResult::Error;
  }
  return ReadResult::Data;
}

// A full send buffer is success with written at 0. If 600 of 1000 bytes fit, the result is true
// with written at 600, and the caller keeps the other 400 for later.
bool TcpStream::WriteAvailable(const uint8_t* data, std::size_t size, std::size_t& written, std::string* error) {
  written = 0;
  asio::error_code ec;
  written = impl_->socket.write_some(asio::buffer(data, size), ec);
  if (ec == asio::error::would_block || ec == asio::error::try_again) {
    written = 0;
    return true;
  }
  if (ec) SetError(error, ec.message());
  return !ec;
}

// ---- TcpListener ----

struct TcpListener::Impl {
  tcp::acceptor acceptor{Context()};
};

TcpListener::TcpListener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TcpListener::~TcpListener() = default;

// Each step runs only if the ones before it succeeded, so ec keeps the first failure. With port 0
// the system picks a port, which Port() then tells.
std::unique_ptr<TcpListener> TcpListener::Listen(const std::string& address, uint16_t port, std::string* error) {
  asio::error_code ec;
  const auto ip = ListenAddress(address, ec);
  auto impl = std::make_unique<Impl>();
  const tcp::endpoint endpoint(ip, port);
  if (!ec) impl->acceptor.open(endpoint.protocol(), ec);
  // Lets a restarted server bind while old connections on the port are still in TIME_WAIT.
  if (!ec) impl->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) impl->acceptor.bind(endpoint, ec);
  if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    SetError(error, ec.message());
    return nullptr;
  }
  return std::unique_ptr<TcpListener>(new TcpListener(std::move(impl)));
}

// Null without an error text means that no connection came in time.
std::unique_ptr<TcpStream> TcpListener::Accept(Millis timeout, std::string* error) {
  const int w = WaitFor(impl_->acceptor.native_handle(), POLLIN, timeout);
  if (w == 0) return nullptr;
  auto impl = std::make_unique<TcpStream::Impl>();
  asio::error_code ec;
  // A waiting connection can vanish between the poll and the accept; a blocking accept would then
  // wait past the time-out.
  impl_->acceptor.non_blocking(true, ec);
  impl_->acceptor.accept(impl->socket, ec);
  if (ec) {
    if (ec != asio::error::would_block) SetError(error, ec.message());
    return nullptr;
  }
  impl->socket.non_blocking(false, ec);
  impl->socket.set_option(tcp::no_delay(true), ec);
  return std::make_unique<TcpStream>(std::move(impl));
}

// Gives 0 when the local address cannot be read.
uint16_t TcpListener::Port() const {
  asio::error_code ec;
  return impl_->acceptor.local_endpoint(ec).port();
}

int TcpListener::NativeHandle() const { return impl_->acceptor.native_handle(); }

// ---- UdpSocket ----

struct UdpSocket::Impl {
  udp::socket socket{Context()};
};

UdpSocket::UdpSocket(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
UdpSocket::~UdpSocket() = default;

std::unique_ptr<UdpSocket> UdpSocket::Bind(const std::string& address, uint16_t port, bool broadcast,
                                           std::string* error) {
  asio::error_code ec;
  const auto ip = ListenAddress(address, ec);
  auto impl = std::make_unique<Impl>();
  const udp::endpoint endpoint(ip, port);
  if (!ec) impl->socket.open(endpoint.protocol(), ec);
  if (!ec) impl->socket.set_option(udp::socket::reuse_address(true), ec);
  // Without this option the system refuses to send to a broadcast address.
  if (!ec && broadcast) impl->socket.set_option(asio::socket_base::broadcast(true), ec);
  if (!ec) impl->socket.bind(endpoint, ec);
  if (ec) {
    SetError(error, ec.message());
    return nullptr;
  }
  return std::unique_ptr<UdpSocket>(new UdpSocket(std::move(impl)));
}

// The address must be a literal, since no name is looked up here.
bool UdpSocket::SendTo(const uint8_t* data, std::size_t size, const std::string& address, uint16_t port,
                       std::string* error) {
  asio::error_code ec;
  const udp::endpoint endpoint(asio::ip::make_address(address, ec), port);
  if (!ec) impl_->socket.send_to(asio::buffer(data, size), endpoint, 0, ec);
  if (ec) SetError(error, ec.message());
  return !ec;
}

// False with the error text untouched is a time-out. A datagram longer than capacity is cut and
// its rest is lost, so the buffer must fit the largest one expected.
bool UdpSocket::ReceiveFrom(uint8_t* buffer, std::size_t capacity, Millis timeout, std::size_t& size,
                            std::string& fromAddress, uint16_t& fromPort, std::string* error) {
  size = 0;
  const int w = WaitFor(impl_->socket.native_handle(), POLLIN, timeout);
  if (w == 0) return false;
  udp::endpoint from;
  asio::error_code ec;
  size = impl_->socket.receive_from(asio::buffer(buffer, capacity), from, 0, ec);
  if (ec) {
    SetError(error, ec.message());
    return false;
  }
  fromAddress = from.address().to_string();
  fromPort = from.port();
  return true;
}

uint16_t UdpSocket::Port() const {
  asio::error_code ec;
  return impl_->socket.local_endpoint(ec).port();
}

// ---- Waker ----

Waker::Waker() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
Waker::~Waker() {
  if (fd_ >= 0) ::close(fd_);
}

// Adds 1 to the eventfd counter, which keeps the descriptor readable until Drain. A write refused
// because the counter is full loses nothing, as the descriptor is readable already.
void Waker::Wake() {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
}

// One read takes the whole count and resets it to zero, so five wakes need one drain. With nothing
// pending it returns at once, the descriptor being non-blocking.
void Waker::Drain() {
  uint64_t count = 0;
  [[maybe_unused]] const ssize_t n = ::read(fd_, &count, sizeof count);
}

}  // namespace orvane::net
