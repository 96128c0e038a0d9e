#include "backend/Server.h"

#include "backend/Log.h"
#include "backend/Secrets.h"
#include "backend/api/Api.h"

#include <httplib.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

namespace orvane::backend {
namespace {

using SteadyTime = std::chrono::steady_clock::time_point;
thread_local std::optional<SteadyTime> requestStart;

// File URLs carry their key as a secret; the log shows only that a file was asked for.
std::string LoggedPath(const std::string& path) {
  if (path.starts_with("/files/")) return "/files/*";
  return Printable(path);
}

std::string UrlHost(const std::string& host) { return host.find(':') != std::string::npos ? "[" + host + "]" : host; }

// The streamed body of a request, read through the library's content reader.
class LibraryBodyStream : public BodyStream {
 public:
  LibraryBodyStream(const httplib::ContentReader& reader, const httplib::Response& res) : reader_(reader), res_(res) {}

  BodyEnd Read(const Receiver& receive) override {
    return End(reader_(Watch(receive)));
  }
  BodyEnd ReadForm(const PartBegin& begin, const Receiver& receive) override {
    return End(reader_(
        [&](const httplib::MultipartFormData& header) {
          return begin(FormPart{header.name, header.filename, header.content_type});
        },
        Watch(receive)));
  }

 private:
  httplib::ContentReceiver Watch(const Receiver& receive) {
    return [this, &receive](const char* data, size_t size) {
      if (receive(data, size)) return true;
      stopped_ = true;
      return false;
    };
  }
  BodyEnd End(bool complete) const {
    if (res_.status == 413) return BodyEnd::TooLarge;  // a length over the cap, skipped by the library
    if (stopped_) return BodyEnd::Stopped;
    return complete ? BodyEnd::Complete : BodyEnd::Incomplete;
  }

  const httplib::ContentReader& reader_;
  const httplib::Response& res_;
  bool stopped_ = false;
};

HttpRequest ToRequest(const httplib::Request& req, const Route& route) {
  HttpRequest out;
  out.method = req.method;
  out.path = req.path;
  if (route.prefix) out.pathRest = req.path.substr(route.path.size());
  for (const auto& [name, value] : req.headers) out.headers.Add(name, value);
  for (const auto& [name, value] : req.params) out.params.emplace(name, value);
  out.body = req.body;
  return out;
}

// The library keeps a connection open whatever the answer's headers say, but ends it when the
// answer's content provider fails: an answer that must close the connection is sent through a
// provider that fails once it has written the whole body.
void ToLibraryResponse(const HttpResponse& answer, httplib::Response& res) {
  res.status = answer.status;
  for (const auto& [name, value] : answer.headers) res.set_header(name.c_str(), value);
  if (answer.file) {
    auto file = answer.file;
    res.set_content_provider(static_cast<size_t>(file->Size()), answer.contentType,
                             [file](size_t offset, size_t length, httplib::DataSink& sink) {
                               char buffer[64 * 1024];
                               const size_t chunk = length < sizeof buffer ? length : sizeof buffer;
                               const ssize_t n = ::pread(file->Fd(), buffer, chunk, static_cast<off_t>(offset));
                               if (n <= 0) return false;
                               return sink.write(buffer, static_cast<size_t>(n));
                             });
  } else if (answer.close) {
    res.body.clear();
    res.set_header("Connection", "close");
    res.set_content_provider(answer.body.size(), answer.contentType,
                             [body = answer.body](size_t offset, size_t length, httplib::DataSink& sink) {
                               sink.write(body.data() + offset, length);
                               return false;
                             });
  } else {
    res.set_content(answer.body, answer.contentType);
  }
}

void ReplyLibraryText(httplib::Response& res, int status, const std::string& text) {
  HttpResponse answer;
  ReplyText(answer, status, text);
  ToLibraryResponse(answer, res);
}

void Mount(httplib::Server& server, const Routes& routes) {
  for (const Route& route : routes.All()) {
    const std::string pattern = route.prefix ? route.path + ".*" : route.path;
    if (route.body == RouteBody::Streamed) {
      server.Post(pattern, [&route](const httplib::Request& req, httplib::Response& res,
                                    const httplib::ContentReader& reader) {
        HttpRequest request = ToRequest(req, route);
        LibraryBodyStream stream(reader, res);
        request.stream = &stream;
        HttpResponse answer;
        route.handler(request, answer);
        ToLibraryResponse(answer, res);
      });
      continue;
    }
    const auto handler = [&route](const httplib::Request& req, httplib::Response& res) {
      HttpResponse answer;
      route.handler(ToRequest(req, route), answer);
      ToLibraryResponse(answer, res);
    };
    if (route.method == "GET") {
      server.Get(pattern, handler);
    } else {
      server.Post(pattern, handler);
    }
  }
}

std::unique_ptr<httplib::Server> MakeServer(const ServerSettings& settings) {
  if (settings.tlsCert.empty() != settings.tlsKey.empty()) {
    throw std::invalid_argument("--tls-cert and --tls-key go together");
  }
  if (settings.tlsCert.empty()) return std::make_unique<httplib::Server>();
  auto server = std::make_unique<httplib::SSLServer>(settings.tlsCert.c_str(), settings.tlsKey.c_str());
  if (!server->is_valid()) throw std::runtime_error("cannot load the TLS certificate or key");
  return server;
}

}  // namespace

int Serve(Store& store, FileStore& files, const ServerSettings& settings) {
  const auto swept = files.Sweep([&](const std::string& key) { return store.FindFile(key).has_value(); });
  if (swept.removed > 0) LogLine("removed " + std::to_string(swept.removed) + " unfinished files");
  if (swept.recovered > 0) LogLine("moved " + std::to_string(swept.recovered) + " committed files into place");
  if (swept.unknown > 0) {
    LogLine("kept " + std::to_string(swept.unknown) + " stored files that no row names");
  }
  if (store.EnsureEvent("Default event", 0)) LogLine("added the default event");
  // Uploads sync their files' data; the names of a whole group of them are synced at once.
  store.SetBeforeMediaCommit([&files] { files.SyncSideFolder(); });

  // Signals are taken by one thread only, which stops the server.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  auto server = MakeServer(settings);
  LoginThrottle throttle(settings.loginThrottle);
  // Password checks allocate about 19 MiB each: a fixed mmap threshold hands that back to the
  // system after every check instead of growing each thread's heap to it.
  // (Fixing it also fixes the trim threshold, which is raised so that the heap is not handed back
  // and faulted in again between requests.)
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  PasswordCheckLimit passwordChecks(settings.passwordChecks > 0 ? settings.passwordChecks : std::clamp(cores / 2, 1, 4),
                                    settings.passwordChecksWaiting);
  std::unique_ptr<Notifier> notifier;
  if (!settings.notifierCommand.empty()) {
    notifier = CommandNotifier(settings.notifierCommand, std::chrono::milliseconds(settings.notifierTimeoutMs));
  } else {
    notifier = OutboxNotifier(settings.outboxFolder.empty() ? files.Folder().string() + ".outbox" : settings.outboxFolder);
  }
  ApiContext context{store,     files, settings, throttle, passwordChecks, *notifier, settings.publicUrl,
                     HashPassword(RandomKey())};

  const int threads = settings.threads < 1 ? 1 : settings.threads;
  server->new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
  server->set_tcp_nodelay(true);
  // The library's default also sets SO_REUSEPORT, which would let a second server take the same
  // port and half of its connections; a port in use must fail instead.
  server->set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server->set_payload_max_length(static_cast<size_t>(settings.maxBodyBytes));
  server->set_keep_alive_max_count(1000);  // the library default of 5 reconnects busy clients all the time
  server->set_read_timeout(30);
  server->set_write_timeout(30);
  server->set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
    requestStart = std::chrono::steady_clock::now();
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server->set_logger([](const httplib::Request& req, const httplib::Response& res) {
    double ms = 0;
    if (requestStart) ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - *requestStart).count();
    requestStart.reset();
    const size_t bytes = res.body.size() + res.content_length_;
    char timing[32];
    std::snprintf(timing, sizeof timing, "%.1f", ms);
    LogLine(Printable(req.method, 16) + " " + LoggedPath(req.path) + " " + std::to_string(res.status) + " " +
            std::to_string(bytes) + " " + timing + "ms");
  });
  server->set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr error) {
    std::string what = "unknown error";
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    LogLine("error in " + LoggedPath(req.path) + ": " + Printable(what, 400));
    ReplyLibraryText(res, 500, "internal error");
  });
  server->set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty() && res.status == 404) ReplyLibraryText(res, 404, "not found");
  });
  Routes routes;
  RegisterEndpoints(routes, context);
  Mount(*server, routes);

  int port = settings.listenPort;
  if (port == 0) {
    port = server->bind_to_any_port(settings.listenHost);
    if (port <= 0) throw std::runtime_error("cannot listen on " + settings.listenHost);
  } else if (!server->bind_to_port(settings.listenHost, port)) {
    throw std::runtime_error("cannot listen on " + settings.listenHost + ":" + std::to_string(port));
  }
  const std::string scheme = settings.tlsCert.empty() ? "http" : "https";
  const std::string listenUrl = scheme + "://" + UrlHost(settings.listenHost) + ":" + std::to_string(port);
  if (context.publicUrl.empty()) context.publicUrl = listenUrl;
  while (context.publicUrl.ends_with('/')) context.publicUrl.pop_back();

  std::atomic<bool> listenDone{false};
  std::thread stopper([&] {
    int signalNumber = 0;
    sigwait(&stopSignals, &signalNumber);
    if (listenDone) return;
    LogLine("stopping on signal " + std::to_string(signalNumber));
    // stop() does nothing before listening has begun, so it is repeated until listening ends.
    while (!listenDone) {
      server->stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  LogLine("listening on " + listenUrl + " (files under " + context.publicUrl + "/files/)");
  const bool ok = server->listen_after_bind();
  listenDone = true;
  // Wakes the stopper when the server ended on its own.
  pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  LogLine(ok ? "stopped" : "server failed");
  return ok ? 0 : 1;
}

}  // namespace orvane::backend
