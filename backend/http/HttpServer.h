#pragma once
// The HTTP/1.1 server under the routes. Connections are served by a few I/O threads without a
// thread each, so idle and slow clients cost only their bounded buffers; handlers run on worker
// pools (uploads on a pool of their own). Every request head is checked before its body is read:
// bounded head, strict framing (CheckFraming), a body only where the route takes one. A refused or
// unfinished body ends the connection after the answer.
#include "backend/Settings.h"
#include "backend/http/Routes.h"

#include <functional>
#include <memory>
#include <string>

namespace orvane::backend {

struct HttpHooks {
  // After each answer, also to requests that reached no handler.
  std::function<void(const HttpRequest& req, const HttpResponse& res, double milliseconds)> answered;
  // A handler threw; the answer is 500.
  std::function<void(const HttpRequest& req, const std::string& what)> failed;
};

class HttpServer {
 public:
  HttpServer(const Routes& routes, const HttpLimits& limits, HttpHooks hooks);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Serves HTTPS with these PEM files; throws when they cannot be loaded.
  void UseTls(const std::string& certFile, const std::string& keyFile);
  // Binds and listens (port 0: any free port); returns the port, throws when it cannot.
  int Listen(const std::string& host, int port);
  // Serves until Stop(); true when it ended through Stop().
  bool Run();
  void Stop();  // from any thread, also before Run()

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::backend
