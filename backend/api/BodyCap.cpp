// Answers for bodies the server stops reading: an endpoint that stops reading its body early
// (over the cap, or cut off) leaves the rest unread, so its answer ends the connection.
#include "backend/api/Api.h"

namespace orvane::backend {

void ReplyAndClose(HttpResponse& res, int status, const std::string& text) {
  ReplyText(res, status, text);
  res.close = true;
}

void ReplyTooLarge(HttpResponse& res, uint64_t maxBytes) {
  ReplyAndClose(res, 413, "the body is larger than " + std::to_string(maxBytes) + " bytes");
}

}  // namespace orvane::backend
