#pragma once
// How a request says its body is framed, checked strictly before any of the body is read: one
// decimal Content-Length, or `Transfer-Encoding: chunked` alone; no content coding.
#include "backend/http/Message.h"

#include <cstdint>
#include <string>

namespace orvane::backend {

struct BodyFraming {
  enum class Kind { None, Length, Chunked };
  Kind kind = Kind::None;
  uint64_t length = 0;  // Kind::Length
  int refusal = 0;      // a status when the request is refused; `why` says why
  std::string why;

  bool HasBody() const { return kind == Kind::Chunked || (kind == Kind::Length && length > 0); }
};

BodyFraming CheckFraming(const HttpHeaders& headers);

}  // namespace orvane::backend
