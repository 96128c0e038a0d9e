/*
 * Fills the route table and searches it in the order of adding, so the first match wins and a
 * broad prefix hides later routes of its method beneath it. Find() points into the vector, so
 * routes must all be added before such pointers are kept.
 */
#include "backend/http/Routes.h"

namespace orvane::backend {

void Routes::Get(std::string path, HttpHandler handler) {
  routes_.push_back({"GET", std::move(path), false, RouteBody::None, std::move(handler)});
}

void Routes::GetPrefix(std::string prefix, HttpHandler handler) {
  routes_.push_back({"GET", std::move(prefix), true, RouteBody::None, std::move(handler)});
}

void Routes::Post(std::string path, HttpHandler handler, RoutePool pool) {
  routes_.push_back({"POST", std::move(path), false, RouteBody::Whole, std::move(handler), pool});
}

void Routes::PostStreamed(std::string path, HttpHandler handler) {
  routes_.push_back({"POST", std::move(path), false, RouteBody::Streamed, std::move(handler), RoutePool::Uploads});
}

const Route* Routes::Find(std::string_view method, std::string_view path) const {
  const std::string_view wanted = method == "HEAD" ? std::string_view("GET") : method;
  for (const auto& route : routes_) {
    if (route.method != wanted) continue;
    // Prefixes compare characters, not path segments: `/a` also matches `/ab`.
    if (route.prefix ? path.starts_with(route.path) : path == route.path) return &route;
  }
  return nullptr;
}

}  // namespace orvane::backend
