#pragma once
// A multipart/form-data body parsed while it arrives: part headers are bounded, part data is
// handed on as it comes, never gathered.
#include "backend/http/Message.h"

#include <string>
#include <string_view>

namespace orvane::backend {

class MultipartParser {
 public:
  // The boundary of a Content-Type value, or empty when it names no valid one.
  static std::string BoundaryOf(std::string_view contentType);

  MultipartParser(std::string_view boundary, BodyStream::PartBegin begin, BodyStream::Receiver receive);

  // False once the body is malformed or a callback returned false (`Stopped()`).
  bool Feed(const char* data, size_t size);
  bool Done() const { return state_ == State::Done; }
  bool Stopped() const { return stopped_; }

 private:
  enum class State { Preamble, AfterBoundary, Headers, Data, Done, Failed };
  bool Step();
  bool ParseHeaders(std::string_view block);
  bool Fail();

  std::string delimiter_;  // "\r\n--" + boundary
  BodyStream::PartBegin begin_;
  BodyStream::Receiver receive_;
  std::string pending_;  // bytes not yet taken
  State state_ = State::Preamble;
  bool stopped_ = false;
};

}  // namespace orvane::backend
