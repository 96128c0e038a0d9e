#pragma once
// HTTP requests driven from the frame thread. Every request of the process runs on one
// transfer set that is advanced without blocking whenever a request is asked IsDone(), at most
// once per engine frame (on every call while no engine exists), so a task waits on a request with
//
//   auto request = http::WebRequest::Get(url);
//   request->Send();
//   co_await *request;
//
// A network error (no HTTP response: no connection, name lookup, time-out, abort, a URL that is
// not http or https, a body over the size cap) is kept apart from an HTTP error (status >= 400).
// Not thread-safe: create, poll and read requests on one thread.
#include "platform/http/HttpSettings.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::http {

inline constexpr const char* kAbortedError = "Request aborted";

enum class RequestResult { InProgress = 0, Success = 1, ConnectionError = 2, ProtocolError = 3 };

// Fields of an application/x-www-form-urlencoded body, in order.
using UrlEncodedForm = std::vector<std::pair<std::string, std::string>>;

// A multipart/form-data body; parts are sent in the order they were added.
class MultipartForm {
 public:
  struct Part {
    std::string name;
    std::vector<std::uint8_t> data;
    bool isFile = false;
    std::string fileName;
    std::string contentType;
  };

  void AddField(std::string name, std::string_view value);
  void AddFile(std::string name, std::vector<std::uint8_t> data, std::string fileName, std::string contentType);
  const std::vector<Part>& Parts() const { return parts_; }

 private:
  std::vector<Part> parts_;
};

class WebRequest {
 public:
  static std::shared_ptr<WebRequest> Get(std::string url);
  static std::shared_ptr<WebRequest> Post(std::string url, const UrlEncodedForm& form);
  static std::shared_ptr<WebRequest> Post(std::string url, MultipartForm form);

  ~WebRequest();
  WebRequest(const WebRequest&) = delete;
  WebRequest& operator=(const WebRequest&) = delete;

  // Adds a header. False (and nothing added) for an empty name, a name with characters other
  // than letters, digits and !#$%&'*+-.^_`|~, a value with a control character other than tab,
  // or a request already sent.
  bool SetRequestHeader(std::string_view name, std::string_view value);

  // Starts the transfer; later calls do nothing.
  void Send();
  bool IsSent() const { return sent_; }
  // True once the request ended in any way. Advances the transfers (see above).
  bool IsDone() const;
  // Ends a running request as a network error with the error text "Request aborted".
  // A request that is done keeps its result.
  void Abort();

  RequestResult Result() const { return result_; }
  bool IsNetworkError() const { return result_ == RequestResult::ConnectionError; }
  bool IsHttpError() const { return result_ == RequestResult::ProtocolError; }
  // The HTTP status; 0 while no status line arrived and after a network error.
  long ResponseCode() const;
  const std::vector<std::uint8_t>& Bytes() const { return body_; }
  std::string Text() const { return std::string(body_.begin(), body_.end()); }
  // Why the request failed; empty on success.
  const std::string& Error() const { return error_; }
  // 0 to 1; 1 once done.
  float UploadProgress() const;
  float DownloadProgress() const;
  // Body bytes sent so far.
  std::uint64_t UploadedBytes() const { return uploadedNow_; }
  const std::string& Url() const { return url_; }
  const Settings& RequestSettings() const { return settings_; }

 private:
  struct Handles;
  friend struct TransferAccess;

  WebRequest(std::string url, std::string method);
  void Complete(int curlCode);
  void Fail(std::string error);
  void Release();

  std::string url_;
  std::string method_;
  Settings settings_;
  std::vector<std::string> headers_;
  std::string urlEncodedBody_;
  bool hasUrlEncodedBody_ = false;
  MultipartForm multipart_;
  bool hasMultipart_ = false;

  std::unique_ptr<Handles> handles_;
  bool sent_ = false;
  bool done_ = false;
  RequestResult result_ = RequestResult::InProgress;
  long responseCode_ = 0;
  std::vector<std::uint8_t> body_;
  bool bodyTooLarge_ = false;
  std::string error_;
  std::uint64_t uploadedNow_ = 0, uploadTotal_ = 0, downloadedNow_ = 0, downloadTotal_ = 0;
};

// True for a URL of the http or https scheme (case-insensitive) with something after "//".
bool IsFetchableUrl(std::string_view url);
// Percent-encoding of a form field (RFC 3986 unreserved characters stay, space is "%20").
std::string UrlEncode(std::string_view text);

}  // namespace orvane::http
