// Answers for bodies the server stops reading. The library skips a body whose length is over the
// cap and refuses a chunked one for a plain handler, keeping the connection in step; an endpoint
// that reads its body through a reader and stops early (over the cap, or cut off) leaves the rest
// unread, so its answer ends the connection.
#include "backend/api/Api.h"

namespace orvane::backend {

// Answers and ends the connection: the rest of the body was not read and must not be taken for
// the next request. The library keeps a connection open whatever the answer's headers say, but
// ends it when the answer's content provider fails, so the provider fails once it has written
// the whole text.
void ReplyAndClose(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.body.clear();  // a body would be sent instead of the provider's text
  res.set_header("Connection", "close");
  res.set_content_provider(text.size() + 1, "text/plain; charset=utf-8",
                           [line = text + "\n"](size_t offset, size_t length, httplib::DataSink& sink) {
                             sink.write(line.data() + offset, length);
                             return false;
                           });
}

void ReplyTooLarge(httplib::Response& res, uint64_t maxBytes) {
  ReplyAndClose(res, 413, "the body is larger than " + std::to_string(maxBytes) + " bytes");
}

bool ReadBodyUnderCap(const httplib::Request& req, const httplib::ContentReader& reader, uint64_t maxBytes,
                      httplib::Response& res, std::string* body) {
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
  // The library reads a form's parts only through the two-handler form (the parts' data counts).
  const bool complete = req.is_multipart_form_data()
                            ? reader([](const httplib::MultipartFormData&) { return true; }, take)
                            : reader(take);
  if (over || res.status == 413) {  // 413: a length over the cap, skipped by the library
    ReplyTooLarge(res, maxBytes);
    return false;
  }
  if (!complete) {
    ReplyAndClose(res, 400, "the body is incomplete");
    return false;
  }
  return true;
}

}  // namespace orvane::backend
