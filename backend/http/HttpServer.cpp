/*
 * Serves HTTP, plain or over TLS, with a coroutine per connection on the I/O threads and the route
 * handlers on three thread pools. Accept counts a connection in and starts Serve on a strand of
 * its own; Serve reads a head, checks the framing, finds the route, has the handler run on a pool
 * and writes the answer. A handler that streams its body pulls it chunk by chunk through an
 * Exchange, which the connection's strand fills. UseTls and Listen come before Run; Stop ends the
 * I/O loop, and the pools are joined after it.
 */
#include <utility>  // before the library: its coroutine support uses std::exchange

#include "backend/http/HttpServer.h"

#include "backend/http/Framing.h"
#include "backend/http/Multipart.h"
#include "backend/http/Url.h"

#include <sys/resource.h>
#include <unistd.h>

// The library's coroutine frames pair their own operator new and delete, which GCC 12 cannot see.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <limits>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace orvane::backend {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = net::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

constexpr size_t kChunkBytes = 256 * 1024;  // one read of an upload, one write of a file
constexpr size_t kDrainBytes = 1 << 20;     // read and dropped after a closing answer at most
constexpr auto kDrainTime = std::chrono::seconds(2);

// A status without an entry gets a phrase by its class: 204 gives "OK", 418 "Bad Request" and 502
// "Internal Server Error".
const char* Reason(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 422: return "Unprocessable Content";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return status < 400 ? "OK" : status < 500 ? "Bad Request" : "Internal Server Error";
  }
}

// A request the parser refused, as against a connection that closed or timed out.
bool IsMalformed(const error_code& ec) {
  // Parse errors share the library's HTTP category, while time-outs and socket errors belong to
  // others. The two codes excluded below are in that category too but mean that the peer closed.
  if (ec.category() != bhttp::make_error_code(bhttp::error::bad_method).category()) return false;
  return ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message;
}

void TextAnswer(HttpResponse& res, int status, const std::string& text, bool close) {
  // Starting from a fresh response drops the headers, body or file a handler had set before it
  // threw.
  res = HttpResponse();
  res.status = status;
  res.contentType = "text/plain; charset=utf-8";
  res.body = text + "\n";
  res.close = close;
}

// What the connection and the worker running its handler share. The worker asks for body data
// and waits; the connection, woken through `wake`, reads a chunk into `buffer` and hands it over.
struct Exchange : std::enable_shared_from_this<Exchange> {
  // The timer is set to the end of time, so a wait on it ends through a cancel and not by expiry.
  explicit Exchange(const net::any_io_executor& executor) : wake(executor, Clock::time_point::max()) {}

  void Wake() {
    // A timer is not safe to use from two threads, so the cancel is posted to the connection's
    // strand. The captured pointer keeps the Exchange alive until it has run.
    net::post(wake.get_executor(), [self = shared_from_this()] { self->wake.cancel(); });
  }

  // Guards the flags, dataSize and end. The bytes in buffer pass by turns instead: the connection
  // writes them between taking wantData and setting dataReady, the handler reads them from then
  // until it asks again.
  std::mutex mutex;
  std::condition_variable changed;
  bool handlerDone = false;
  bool wantData = false;
  bool dataReady = false;
  size_t dataSize = 0;
  std::optional<BodyEnd> end;  // the body has ended so
  std::vector<char> buffer;
  net::steady_timer wake;
};

// The streamed body as the handler sees it, on the worker thread.
class PipedBody : public BodyStream {
 public:
  PipedBody(std::shared_ptr<Exchange> exchange, std::string contentType, const std::atomic<bool>& stopping)
      : exchange_(std::move(exchange)), contentType_(std::move(contentType)), stopping_(stopping) {}

  // `receive` gets a pointer into the shared buffer, which the next round overwrites, so it has to
  // copy what it wants to keep.
  BodyEnd Read(const Receiver& receive) override {
    for (;;) {
      const char* data = nullptr;
      size_t size = 0;
      if (const auto end = Next(data, size)) return *end;
      if (!receive(data, size)) return BodyEnd::Stopped;
    }
  }

  BodyEnd ReadForm(const PartBegin& begin, const Receiver& receive) override {
    const std::string boundary = MultipartParser::BoundaryOf(contentType_);
    if (boundary.empty()) return BodyEnd::Incomplete;
    MultipartParser parser(boundary, begin, receive);
    for (;;) {
      const char* data = nullptr;
      size_t size = 0;
      if (const auto end = Next(data, size)) {
        // All bytes arrived, but the closing boundary did not: the form was cut short by its
        // sender.
        if (*end == BodyEnd::Complete && !parser.Done()) return BodyEnd::Incomplete;
        return *end;
      }
      // Feed gives up for two reasons: a callback wanted no more, which is Stopped, or the form is
      // malformed, which counts as Incomplete.
      if (!parser.Feed(data, size)) return parser.Stopped() ? BodyEnd::Stopped : BodyEnd::Incomplete;
    }
  }

 private:
  // The next chunk, or how the body ended.
  std::optional<BodyEnd> Next(const char*& data, size_t& size) {
    Exchange& x = *exchange_;
    std::unique_lock lock(x.mutex);
    // The end is remembered, so reading again after it returns the same answer at once and does
    // not wait for a connection that has nothing left to give.
    if (x.end) return x.end;
    x.wantData = true;
    x.dataReady = false;
    x.Wake();
    while (!x.dataReady && !x.end) {
      if (stopping_) return BodyEnd::Incomplete;
      // Stopping the server does not notify this condition, and the connection may never run again
      // by then. The short wait makes the loop look at stopping_ about every 100 ms, so a blocked
      // handler still ends.
      x.changed.wait_for(lock, std::chrono::milliseconds(100));
    }
    if (!x.dataReady) return x.end;
    data = x.buffer.data();
    size = x.dataSize;
    return std::nullopt;
  }

  std::shared_ptr<Exchange> exchange_;
  std::string contentType_;
  const std::atomic<bool>& stopping_;
};

// HTTP/1.1 connections persist unless told otherwise, so keep-alive is spelled out only when the
// caller asks for it, which Serve does for HTTP/1.0 clients.
std::string HeadOf(const HttpResponse& res, bool close, bool keepAliveHeader) {
  std::string head = "HTTP/1.1 " + std::to_string(res.status) + " " + Reason(res.status) + "\r\n";
  if (!res.contentType.empty()) head += "Content-Type: " + res.contentType + "\r\n";
  head += "Content-Length: " + std::to_string(res.BodySize()) + "\r\n";
  for (const auto& [name, value] : res.headers) head += name + ": " + value + "\r\n";
  if (close) {
    head += "Connection: close\r\n";
  } else if (keepAliveHeader) {
    head += "Connection: keep-alive\r\n";
  }
  head += "\r\n";
  return head;
}

}  // namespace

struct HttpServer::Impl {
  Impl(const Routes& r, const HttpLimits& l, HttpHooks h)
      : routes(r),
        limits(l),
        hooks(std::move(h)),
        acceptor(io),
        workers(static_cast<size_t>(std::max(1, l.workerThreads))),
        passwords(static_cast<size_t>(std::max(1, l.passwordThreads))),
        uploads(static_cast<size_t>(std::max(1, l.uploadThreads))) {}

  // With separate pools, a rush of password checks or long uploads fills only its own threads, and
  // ordinary requests keep theirs.
  net::thread_pool& PoolOf(const Route& route) {
    switch (route.pool) {
      case RoutePool::PasswordChecks: return passwords;
      case RoutePool::Uploads: return uploads;
      case RoutePool::Requests: break;
    }
    return workers;
  }

  net::awaitable<void> Accept();
  template <class Stream>
  net::awaitable<void> Serve(Stream& stream);
  net::awaitable<void> ServePlain(tcp::socket socket, std::string address);
  net::awaitable<void> ServeTls(tcp::socket socket, std::string address);
  // Counts a new connection from `address`; false (nothing counted) when a bound is reached.
  bool Admit(const std::string& address);
  void Release(const std::string& address);
  // Ends a connection's counts with it.
  struct Counted {
    // Build one only after Admit returned true, and just one per admission. As a local of the
    // connection's coroutine it gives the counts back on every way out, a failed handshake
    // included.
    Counted(Impl& i, std::string a) : impl(i), address(std::move(a)) {}
    ~Counted() { impl.Release(address); }
    Impl& impl;
    std::string address;
  };

  const Routes& routes;
  const HttpLimits limits;
  const HttpHooks hooks;
  net::io_context io;
  tcp::acceptor acceptor;
  std::optional<net::ssl::context> tls;
  net::thread_pool workers;
  net::thread_pool passwords;
  net::thread_pool uploads;
  std::atomic<bool> stopping{false};
  std::atomic<bool> stopped{false};
  std::atomic<int> connections{0};
  std::mutex addressesMutex;
  std::unordered_map<std::string, int> perAddress;  // open connections by client address bytes
};

namespace {

// The client address as 16 bytes, IPv4 in its IPv6-mapped form; empty when it cannot be read.
std::string AddressKey(const tcp::socket& socket) {
  error_code ec;
  const tcp::endpoint peer = socket.remote_endpoint(ec);
  if (ec) return {};
  const auto address = peer.address();
  // One form for both families gives a client the same key whether it came in over an IPv4 or a
  // dual-stack IPv6 socket. The key holds raw bytes, zeros among them, and is not meant for
  // printing.
  const auto v6 = address.is_v4() ? net::ip::make_address_v6(net::ip::v4_mapped, address.to_v4()) : address.to_v6();
  const auto bytes = v6.to_bytes();
  return std::string(bytes.begin(), bytes.end());
}


// Closes after a closing answer: a plain connection stops sending and reads what the client
// still sends for a moment, so that the answer is not lost to a reset; TLS says goodbye.
net::awaitable<void> Finish(beast::tcp_stream& stream) {
  error_code ec;
  stream.socket().shutdown(tcp::socket::shutdown_send, ec);
  // Set once before the loop, so it bounds the whole draining and not each read; a client that
  // trickles bytes cannot stretch it. The byte limit is tested between reads, so the last one may
  // pass it by up to 16 KiB.
  stream.expires_after(kDrainTime);
  std::vector<char> sink(16 * 1024);
  size_t drained = 0;
  while (!ec && drained < kDrainBytes) {
    drained += co_await stream.async_read_some(net::buffer(sink), net::redirect_error(net::use_awaitable, ec));
  }
  stream.socket().close(ec);
}

net::awaitable<void> Finish(beast::ssl_stream<beast::tcp_stream>& stream) {
  error_code ec;
  beast::get_lowest_layer(stream).expires_after(kDrainTime);
  // Sends the TLS close message and waits for the client's own, for as long as the deadline above
  // allows.
  co_await stream.async_shutdown(net::redirect_error(net::use_awaitable, ec));
  beast::get_lowest_layer(stream).socket().close(ec);
}

}  // namespace

bool HttpServer::Impl::Admit(const std::string& address) {
  std::lock_guard lock(addressesMutex);
  // The total is tested first, so a connection refused here leaves no entry in the map. Test and
  // increment share one lock, and two accepted sockets cannot both take the last place.
  if (connections >= limits.maxConnections) return false;
  if (limits.maxConnectionsPerAddress > 0) {
    auto [at, added] = perAddress.try_emplace(address, 0);
    // With a bound of 2, the first two connections raise the count to 1 and 2, and the third finds
    // 2 and is refused. A bound of 0 or less switches this test off, in Release as well.
    if (at->second >= limits.maxConnectionsPerAddress) return false;
    ++at->second;
  }
  ++connections;
  return true;
}

void HttpServer::Impl::Release(const std::string& address) {
  std::lock_guard lock(addressesMutex);
  --connections;
  if (limits.maxConnectionsPerAddress <= 0) return;
  const auto at = perAddress.find(address);
  // Dropping an address at zero keeps the map to those with open connections; otherwise it would
  // grow with every client ever seen.
  if (at != perAddress.end() && --at->second <= 0) perAddress.erase(at);
}

net::awaitable<void> HttpServer::Impl::ServePlain(tcp::socket socket, std::string address) {
  Counted counted(*this, std::move(address));
  beast::tcp_stream stream(std::move(socket));
  co_await Serve(stream);
}

net::awaitable<void> HttpServer::Impl::ServeTls(tcp::socket socket, std::string address) {
  Counted counted(*this, std::move(address));
  beast::ssl_stream<beast::tcp_stream> stream(std::move(socket), *tls);
  // The handshake gets as long as a request head. The connection is already counted by then, so
  // clients stalling here use up places only until this deadline.
  beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(limits.headSeconds));
  error_code ec;
  co_await stream.async_handshake(net::ssl::stream_base::server, net::redirect_error(net::use_awaitable, ec));
  if (ec) co_return;
  co_await Serve(stream);
}

net::awaitable<void> HttpServer::Impl::Accept() {
  for (;;) {
    error_code ec;
    // Each socket gets its own strand: however many threads run the loop, one connection's
    // coroutine, timer and posted wake-ups never run at the same time.
    tcp::socket socket = co_await acceptor.async_accept(net::make_strand(io), net::redirect_error(net::use_awaitable, ec));
    // Closing the acceptor aborts the pending accept. The second test also ends the loop when the
    // acceptor was never opened, where retrying would go on for ever.
    if (ec == net::error::operation_aborted || !acceptor.is_open()) co_return;
    if (ec) {
      // Out of descriptors, most likely: wait instead of spinning.
      net::steady_timer pause(io, std::chrono::milliseconds(50));
      co_await pause.async_wait(net::redirect_error(net::use_awaitable, ec));
      continue;
    }
    // The excess is closed here, before it has a buffer or a coroutine.
    std::string address = AddressKey(socket);
    if (address.empty() || !Admit(address)) {
      socket.close(ec);
      continue;
    }
    socket.set_option(tcp::no_delay(true), ec);
    // Taken before the socket is moved: inside the co_spawn call, the move could happen first. The
    // coroutines take socket and address by value because these locals end with this round of the
    // loop.
    const auto executor = socket.get_executor();
    if (tls) {
      net::co_spawn(executor, ServeTls(std::move(socket), std::move(address)), net::detached);
    } else {
      net::co_spawn(executor, ServePlain(std::move(socket), std::move(address)), net::detached);
    }
  }
}

template <class Stream>
net::awaitable<void> HttpServer::Impl::Serve(Stream& stream) {
  auto& lowest = beast::get_lowest_layer(stream);
  // Lives as long as the connection, since a read may bring along the body or the start of the
  // next request. The bound leaves room for a full head plus one chunk.
  beast::flat_buffer buffer(limits.headerBytes + kChunkBytes);
  const auto executor = co_await net::this_coro::executor;

  // Writes an answer; false when the connection is to end (also when writing failed).
  const auto answer = [&](const HttpRequest& req, HttpResponse& res, Clock::time_point start, bool head,
                          bool keepAlive, bool http10) -> net::awaitable<bool> {
    // The server closes when the response asks for it, when the client does not want to go on, or
    // when the server is stopping.
    const bool close = res.close || !keepAlive || stopping;
    const std::string text = HeadOf(res, close, http10 && !close);
    error_code ec;
    lowest.expires_after(std::chrono::seconds(limits.writeSeconds));
    if (head) {
      co_await net::async_write(stream, net::buffer(text), net::redirect_error(net::use_awaitable, ec));
    } else if (!res.file) {
      // Head and body go out in one gathered write, which spares joining them in memory.
      const std::array<net::const_buffer, 2> parts{net::buffer(text), net::buffer(res.Body())};
      co_await net::async_write(stream, parts, net::redirect_error(net::use_awaitable, ec));
    } else {
      co_await net::async_write(stream, net::buffer(text), net::redirect_error(net::use_awaitable, ec));
      std::vector<char> chunk(kChunkBytes);
      uint64_t offset = res.file->Offset();
      uint64_t left = res.file->Size();
      while (!ec && left > 0) {
        // A file of 600000 bytes goes out as 262144, 262144 and 75712. Offset and Size may
        // describe just a part of the file, as a range answer needs.
        const size_t want = left < chunk.size() ? static_cast<size_t>(left) : chunk.size();
        const ssize_t n = ::pread(res.file->Fd(), chunk.data(), want, static_cast<off_t>(offset));
        if (n <= 0) {
          // Content-Length has already promised the full size, so the only honest end is to break
          // the connection; the error makes this lambda return false.
          ec = net::error::eof;  // the file got shorter: the answer cannot be completed
          break;
        }
        // Renewed for each chunk: a large file may take as long as it needs, provided the client
        // takes every chunk in time.
        lowest.expires_after(std::chrono::seconds(limits.writeSeconds));
        co_await net::async_write(stream, net::buffer(chunk.data(), static_cast<size_t>(n)),
                                  net::redirect_error(net::use_awaitable, ec));
        offset += static_cast<uint64_t>(n);
        left -= static_cast<uint64_t>(n);
      }
    }
    // Called even when the write failed, and before Finish, so the measured time leaves out the
    // draining.
    if (hooks.answered) {
      hooks.answered(req, res, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    if (ec) co_return false;
    if (close) co_await Finish(stream);
    co_return !close;
  };
  // Answers a request refused by the transport itself, and ends the connection.
  const auto refuse = [&](const HttpRequest& req, int status, const std::string& why,
                          Clock::time_point start) -> net::awaitable<void> {
    HttpResponse res;
    // Closing is forced because the rest of the request was not read, and its bytes would
    // otherwise be taken for the next request.
    TextAnswer(res, status, why, true);
    co_await answer(req, res, start, false, false, false);
  };
  // Runs the handler on `pool` while serving the body it reads, if any.
  const auto run = [&](const Route& route, HttpRequest& req, HttpResponse& res, net::thread_pool& pool,
                       bhttp::request_parser<bhttp::buffer_body>* parser, bool expectContinue,
                       const BodyFraming& framing, bool& bodyRead) -> net::awaitable<std::optional<BodyEnd>> {
    auto x = std::make_shared<Exchange>(executor);
    std::optional<PipedBody> body;
    if (parser) {
      x->buffer.resize(kChunkBytes);
      body.emplace(x, req.headers.Get("Content-Type"), stopping);
      req.stream = &*body;
    }
    // The handler works on references into this coroutine's frame. That holds because the loop
    // below leaves only after handlerDone, which is set once the handler has returned or its
    // exception has become a 500.
    net::post(pool, [this, x, &route, &req, &res] {
      try {
        route.handler(req, res);
      } catch (const std::exception& e) {
        if (hooks.failed) hooks.failed(req, e.what());
        TextAnswer(res, 500, "internal error", false);
      } catch (...) {
        if (hooks.failed) hooks.failed(req, "unknown error");
        TextAnswer(res, 500, "internal error", false);
      }
      std::lock_guard lock(x->mutex);
      x->handlerDone = true;
      x->changed.notify_all();
      x->Wake();
    });
    // A body with a length is read straight into the chunk, as much as one read takes; a chunked
    // one goes through the parser.
    const bool sized = framing.kind == BodyFraming::Kind::Length;
    uint64_t left = sized ? framing.length : 0;
    // True from the start when there is nothing to read, so the first Read of an empty body gets
    // Complete without touching the socket.
    bodyRead = !parser || !framing.HasBody();
    uint64_t received = 0;
    bool continued = false;
    std::optional<BodyEnd> end;
    for (;;) {
      {
        std::unique_lock lock(x->mutex);
        if (x->handlerDone) break;
        if (!x->wantData) {
          lock.unlock();
          // A Wake may be posted between the unlock and this wait, but its cancel needs the strand
          // and so runs only after the coroutine has suspended; it is not lost. A cancel that
          // arrives during a socket read finds no waiter, which is harmless, as the flags are read
          // again at the top.
          x->wake.expires_at(Clock::time_point::max());
          error_code ignored;
          co_await x->wake.async_wait(net::redirect_error(net::use_awaitable, ignored));
          continue;
        }
        x->wantData = false;
      }
      // The handler wants data.
      size_t got = 0;
      if (!end) {
        // A declared length over the limit is refused before any byte is read, and before the
        // client is told to continue.
        if (sized && framing.length > limits.uploadBodyBytes) {
          end = BodyEnd::TooLarge;
        } else if (bodyRead) {
          end = BodyEnd::Complete;
        } else {
          error_code ec;
          // The interim answer waits until the handler first asks for data, so a handler that
          // answers without reading never invites the body.
          if (expectContinue && !continued) {
            continued = true;
            static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
            lowest.expires_after(std::chrono::seconds(limits.writeSeconds));
            co_await net::async_write(stream, net::buffer(kContinue), net::redirect_error(net::use_awaitable, ec));
          }
          lowest.expires_after(std::chrono::seconds(limits.bodyReadSeconds));
          if (ec) {
          } else if (sized && buffer.size() > 0) {  // what the head's read brought along
            // Never more than `left`: bytes beyond it belong to the next request. For a body of
            // 300000 bytes of which 1000 came with the head, got is 1000 and left becomes 299000;
            // the following reads go straight to the socket.
            got = static_cast<size_t>(std::min<uint64_t>({buffer.size(), left, x->buffer.size()}));
            std::memcpy(x->buffer.data(), buffer.data().data(), got);
            buffer.consume(got);
          } else if (sized) {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(left, x->buffer.size()));
            got = co_await stream.async_read_some(net::buffer(x->buffer.data(), want),
                                                  net::redirect_error(net::use_awaitable, ec));
          } else {
            auto& slot = parser->get().body();
            slot.data = x->buffer.data();
            slot.size = x->buffer.size();
            co_await bhttp::async_read(stream, buffer, *parser, net::redirect_error(net::use_awaitable, ec));
            // need_buffer only says that the chunk is full. The parser lowers slot.size by what it
            // stored, so with 1000 bytes written 261144 remain and got is 1000.
            if (ec == bhttp::error::need_buffer) ec = {};
            got = x->buffer.size() - slot.size;
          }
          received += got;
          if (sized) left -= got;
          bodyRead = sized ? left == 0 : parser->is_done();
          // Bytes that came along with an error or passed the limit are not handed on; the handler
          // sees just the end. A last good chunk is delivered first, and Complete follows on the
          // next request for data.
          if (ec) {
            end = BodyEnd::Incomplete;
          } else if (received > limits.uploadBodyBytes) {
            end = BodyEnd::TooLarge;
          } else if (got == 0) {
            end = bodyRead ? BodyEnd::Complete : BodyEnd::Incomplete;
          }
        }
      }
      std::lock_guard lock(x->mutex);
      if (end) {
        x->end = end;
      } else {
        x->dataSize = got;
        x->dataReady = true;
      }
      x->changed.notify_all();
    }
    co_return end;
  };

  for (;;) {
    error_code ec;
    // Bytes left over from the last read are the start of a request the client sent ahead, so
    // there is no idle wait for them.
    if (buffer.size() == 0) {
      // Idle until the next request starts.
      lowest.expires_after(std::chrono::seconds(limits.idleSeconds));
      const size_t n = co_await stream.async_read_some(buffer.prepare(4096), net::redirect_error(net::use_awaitable, ec));
      if (ec) co_return;
      buffer.commit(n);
    }
    // Taken once bytes are there, so the idle time before a request does not count towards its
    // duration.
    const Clock::time_point start = Clock::now();
    bhttp::request_parser<bhttp::buffer_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(limits.headerBytes));
    // The library's own limit is lifted because the bounds depend on the route, which is not known
    // yet; smallBodyBytes and uploadBodyBytes are enforced further down.
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    lowest.expires_after(std::chrono::seconds(limits.headSeconds));
    co_await bhttp::async_read_header(stream, buffer, parser, net::redirect_error(net::use_awaitable, ec));
    HttpRequest req;
    if (ec) {
      if (ec == bhttp::error::header_limit || ec == bhttp::error::buffer_overflow) {
        co_await refuse(req, 431, "the request head is too large", start);
      } else if (IsMalformed(ec)) {
        co_await refuse(req, 400, "malformed request", start);
      }
      co_return;  // time-outs and closed connections end without an answer
    }
    const auto& head = parser.get();
    req.method = std::string(head.method_string());
    const std::string_view target(head.target().data(), head.target().size());
    const size_t question = target.find('?');
    // Without a question mark `question` is npos and the whole target is the path. The split comes
    // before the decoding, so an encoded question mark stays part of the path.
    req.path = PercentDecoded(target.substr(0, question), false);
    for (const auto& field : head) {
      req.headers.Add(std::string(field.name_string()), std::string(field.value()));
    }
    if (req.headers.Size() > limits.headerFields) {
      co_await refuse(req, 431, "too many header fields", start);
      co_return;
    }
    if (target.empty() || target.front() != '/') {
      co_await refuse(req, 400, "the request target must be a path", start);
      co_return;
    }
    if (question != std::string_view::npos) ParseUrlEncoded(target.substr(question + 1), req.params);
    const BodyFraming framing = CheckFraming(req.headers);
    if (framing.refusal != 0) {
      co_await refuse(req, framing.refusal, framing.why, start);
      co_return;
    }
    const bool keepAlive = head.keep_alive();
    const bool http10 = head.version() == 10;
    const bool isHead = req.method == "HEAD";
    const std::string* expect = req.headers.Find("Expect");
    const bool expectContinue = expect && EqualsNoCase(*expect, "100-continue");
    const Route* route = routes.Find(req.method, req.path);
    HttpResponse res;
    if (!route) {
      TextAnswer(res, 404, "not found", framing.HasBody());  // an unread body ends the connection
      if (!co_await answer(req, res, start, isHead, keepAlive, http10)) co_return;
      continue;
    }
    // A prefix route for /x/ and a request for /x/ab leave "ab".
    if (route->prefix) req.pathRest = req.path.substr(route->path.size());
    if (route->body == RouteBody::None && framing.HasBody()) {
      co_await refuse(req, 400, "this request takes no body", start);
      co_return;
    }
    if (route->body == RouteBody::Streamed) {
      bool bodyRead = false;
      const auto end = co_await run(*route, req, res, PoolOf(*route), &parser, expectContinue, framing, bodyRead);
      // A body the handler did not read to its end may still be on its way.
      if (!bodyRead || (end && *end != BodyEnd::Complete)) res.close = true;
      if (!co_await answer(req, res, start, isHead, keepAlive, http10)) co_return;
      continue;
    }
    if (route->body == RouteBody::Whole && framing.HasBody()) {
      // This catches a declared length. A chunked body has length 0 here and is measured in the
      // loop as it grows.
      if (framing.length > limits.smallBodyBytes) {
        co_await refuse(req, 413, "the body is larger than " + std::to_string(limits.smallBodyBytes) + " bytes", start);
        co_return;
      }
      if (expectContinue) {
        static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        lowest.expires_after(std::chrono::seconds(limits.writeSeconds));
        co_await net::async_write(stream, net::buffer(kContinue), net::redirect_error(net::use_awaitable, ec));
        if (ec) co_return;
      }
      // One deadline for the whole body, unlike streamed bodies, which get a new one for each
      // read.
      lowest.expires_after(std::chrono::seconds(limits.smallBodySeconds));
      std::vector<char> chunk(16 * 1024);
      while (!parser.is_done()) {
        auto& slot = parser.get().body();
        slot.data = chunk.data();
        slot.size = chunk.size();
        co_await bhttp::async_read(stream, buffer, parser, net::redirect_error(net::use_awaitable, ec));
        if (ec == bhttp::error::need_buffer) ec = {};
        if (ec) {
          // Broken chunk syntax gets an answer; a time-out or a closed connection ends silently.
          if (IsMalformed(ec)) {
            co_await refuse(req, 400, "malformed body", start);
          }
          co_return;
        }
        req.body.append(chunk.data(), chunk.size() - slot.size);
        if (req.body.size() > limits.smallBodyBytes) {
          co_await refuse(req, 413, "the body is larger than " + std::to_string(limits.smallBodyBytes) + " bytes", start);
          co_return;
        }
      }
      constexpr std::string_view kForm = "application/x-www-form-urlencoded";
      const std::string type = req.headers.Get("Content-Type");
      // Only the start is compared, so a charset parameter behind the type does no harm. The
      // fields join those of the query string in the same params.
      if (type.size() >= kForm.size() && EqualsNoCase(std::string_view(type).substr(0, kForm.size()), kForm)) {
        ParseUrlEncoded(req.body, req.params);
      }
    }
    bool bodyRead = true;
    // Without a parser there is no body to serve, and run merely sleeps until the handler is done,
    // leaving the I/O thread to other connections.
    co_await run(*route, req, res, PoolOf(*route), nullptr, false, framing, bodyRead);
    if (!co_await answer(req, res, start, isHead, keepAlive, http10)) co_return;
  }
}

HttpServer::HttpServer(const Routes& routes, const HttpLimits& limits, HttpHooks hooks)
    : impl_(std::make_unique<Impl>(routes, limits, std::move(hooks))) {}

HttpServer::~HttpServer() {
  // Handlers use Impl, so the pools are joined before it goes away. Run has to have returned by
  // now; joining a second time after it does nothing.
  Stop();
  impl_->workers.join();
  impl_->passwords.join();
  impl_->uploads.join();
}

void HttpServer::UseTls(const std::string& certFile, const std::string& keyFile) {
  try {
    net::ssl::context context(net::ssl::context::tls_server);
    // What remains is TLS 1.2 and newer.
    context.set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 |
                        net::ssl::context::no_sslv3 | net::ssl::context::no_tlsv1 | net::ssl::context::no_tlsv1_1);
    // The certificate is loaded first, so that loading the key also checks that the two belong
    // together. The context is stored only when everything worked.
    context.use_certificate_chain_file(certFile);
    context.use_private_key_file(keyFile, net::ssl::context::pem);
    impl_->tls.emplace(std::move(context));
  } catch (const boost::system::system_error&) {
    throw std::runtime_error("cannot load the TLS certificate or key");
  }
}

int HttpServer::Listen(const std::string& host, int port) {
  const std::string where = host + ":" + std::to_string(port);
  try {
    tcp::resolver resolver(impl_->io);
    const auto found = resolver.resolve(host, std::to_string(port), tcp::resolver::numeric_service);
    if (found.empty()) throw std::runtime_error("cannot listen on " + where);
    // Only the first address found is used, even if the name has several.
    const tcp::endpoint endpoint = *found.begin();
    auto& acceptor = impl_->acceptor;
    acceptor.open(endpoint.protocol());
    acceptor.set_option(tcp::acceptor::reuse_address(true));  // never SO_REUSEPORT: a port in use must fail
    acceptor.bind(endpoint);
    acceptor.listen(net::socket_base::max_listen_connections);
    // Port 0 lets the system choose a free one, and this returns the port actually bound.
    return acceptor.local_endpoint().port();
  } catch (const boost::system::system_error& e) {
    throw std::runtime_error("cannot listen on " + where + ": " + e.code().message());
  }
}

bool HttpServer::Run() {
  // Every connection is a descriptor: take what the system allows.
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  // A Stop that came before Run has nothing to end yet, so Run reports it and does not start.
  if (impl_->stopping) return true;
  // Spawned before the threads start, since io.run returns as soon as there is no work.
  net::co_spawn(impl_->io, impl_->Accept(), net::detached);
  std::vector<std::thread> threads;
  // The calling thread is one of the loop's threads: ioThreads of 4 starts three more, and 1 or
  // less starts none.
  for (int i = 1; i < impl_->limits.ioThreads; ++i) threads.emplace_back([this] { impl_->io.run(); });
  impl_->io.run();
  for (auto& thread : threads) thread.join();
  // Handlers still running end their work; their answers are not sent.
  impl_->workers.join();
  impl_->passwords.join();
  impl_->uploads.join();
  // True when Stop ended the loop; false when it ran dry by itself, as it does without a preceding
  // Listen.
  return impl_->stopped;
}

void HttpServer::Stop() {
  // Only the first call acts, so the destructor may call Stop again.
  if (impl_->stopping.exchange(true)) return;
  impl_->stopped = true;
  // Posted rather than done here, so it runs on a thread of the loop, and Stop returns without
  // waiting for the server to end.
  net::post(impl_->io, [impl = impl_.get()] {
    error_code ec;
    impl->acceptor.close(ec);
    impl->io.stop();
  });
}

}  // namespace orvane::backend
