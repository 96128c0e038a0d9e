#pragma once
// The route table: which handler answers a method and path. The transport finds the route from
// the request's head, before any body is read, so a route also says whether it takes a body.
#include "backend/http/Message.h"

#include <functional>
#include <string>
#include <vector>

namespace orvane::backend {

using HttpHandler = std::function<void(const HttpRequest& req, HttpResponse& res)>;

// The worker pool a route's handler runs on, so that slow work of one kind cannot hold up the rest.
enum class RoutePool {
  Requests,
  PasswordChecks,  // handlers that check or hash a password: a login flood waits here
  Uploads,         // streamed bodies, each holding its thread for the length of its upload
};

enum class RouteBody {
  None,      // a body is refused
  Whole,     // read whole (under the small-body cap) before the handler runs
  Streamed,  // the handler reads it through `HttpRequest::stream`
};

struct Route {
  std::string method;
  std::string path;     // the whole path, or its prefix
  bool prefix = false;  // the path starts with `path`; the rest goes to `pathRest`
  RouteBody body = RouteBody::None;
  HttpHandler handler;
  RoutePool pool = RoutePool::Requests;
};

class Routes {
 public:
  void Get(std::string path, HttpHandler handler);
  void GetPrefix(std::string prefix, HttpHandler handler);
  void Post(std::string path, HttpHandler handler, RoutePool pool = RoutePool::Requests);  // a body read whole
  void PostStreamed(std::string path, HttpHandler handler);  // a streamed body

  // The route of a method and path (HEAD takes GET's), or null.
  const Route* Find(std::string_view method, std::string_view path) const;
  const std::vector<Route>& All() const { return routes_; }

 private:
  std::vector<Route> routes_;
};

}  // namespace orvane::backend
