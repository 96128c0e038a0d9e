// Answers for bodies the server stops reading: an endpoint that reads its body through the stream
// and stops early (over the cap, or cut off) leaves the rest unread, so its answer ends the
// connection.
#include "backend/api/Api.h"

namespace orvane::backend {

void ReplyAndClose(HttpResponse& res, int status, const std::string& text) {
  ReplyText(res, status, text);
  res.close = true;
}

void ReplyTooLarge(HttpResponse& res, uint64_t maxBytes) {
  ReplyAndClose(res, 413, "the body is larger than " + std::to_string(maxBytes) + " bytes");
}

bool ReadBodyUnderCap(const HttpRequest& req, uint64_t maxBytes, HttpResponse& res, std::string* body) {
  uint64_t received = 0;
  bool over = false;
  const auto take = [&](const char* data, size_t size) {
    received += size;
    if (received > maxBytes) {
      over = true;
      return false;
    }
    if (body) body->append(data, size);
    return true;
  };
  // A form's parts count as its data.
  const BodyEnd end = req.IsMultipartForm() ? req.stream->ReadForm([](const FormPart&) { return true; }, take)
                                            : req.stream->Read(take);
  if (over || end == BodyEnd::TooLarge) {
    ReplyTooLarge(res, maxBytes);
    return false;
  }
  if (end != BodyEnd::Complete) {
    ReplyAndClose(res, 400, "the body is incomplete");
    return false;
  }
  return true;
}

}  // namespace orvane::backend
