/*
 * Runs HTTP transfers on libcurl's multi interface, without a thread of its own. Send turns the
 * stored URL, headers and body into an easy handle and adds it to the shared transfer set. IsDone
 * polls that set, during which callbacks fill the body and the progress counters. A finished
 * transfer passes from Poll to Complete, a local failure or an abort passes to Fail, and both
 * record the outcome before releasing the handles. A running request must stay at its address,
 * because libcurl and the set hold raw pointers to it.
 */
#include "platform/http/WebRequest.h"

#include "engine/Engine.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace orvane::http {

namespace {

constexpr long kUploadBufferBytes = 2L << 20;  // the largest libcurl takes

// The function-local static is built on first use, so requests created during static
// initialization still find valid defaults.
Settings& MutableDefaults() {
  static Settings settings;
  return settings;
}

// Source of one multipart file part, read by curl while it sends.
struct PartCursor {
  // Borrowed from the request's multipart form, which has to stay unchanged until the transfer is
  // released.
  const std::vector<std::uint8_t>* data = nullptr;
  std::size_t pos = 0;
};

// Copies the next bytes of the part and advances the cursor. Once the data is used up it returns
// 0, which libcurl takes as the end of the part.
size_t ReadPart(char* buffer, size_t size, size_t count, void* arg) {
  auto* c = static_cast<PartCursor*>(arg);
  const std::size_t n = std::min(size * count, c->data->size() - c->pos);
  if (n > 0) std::memcpy(buffer, c->data->data() + c->pos, n);
  c->pos += n;
  return n;
}

// Lets libcurl rewind a part when it has to send the body again, for example after a redirect. An
// offset equal to the size is accepted and leaves nothing to read.
int SeekPart(void* arg, curl_off_t offset, int origin) {
  auto* c = static_cast<PartCursor*>(arg);
  if (origin != SEEK_SET || offset < 0 || static_cast<std::uint64_t>(offset) > c->data->size()) {
    return CURL_SEEKFUNC_CANTSEEK;
  }
  c->pos = static_cast<std::size_t>(offset);
  return CURL_SEEKFUNC_OK;
}

bool IsTokenChar(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  return std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", ch) != nullptr;
}

}  // namespace

const Settings& DefaultSettings() { return MutableDefaults(); }
void SetDefaultSettings(const Settings& settings) { MutableDefaults() = settings; }

// What libcurl needs for one transfer, from Send until Release. It lives on the heap, so the error
// buffer keeps the address given to libcurl, and each cursor is allocated separately so that
// growth of the vector does not move it.
struct WebRequest::Handles {
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  curl_mime* mime = nullptr;
  std::vector<std::unique_ptr<PartCursor>> cursors;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  bool inMulti = false;
};

// The process's transfer set: one multi handle shared by every request. Never freed, so
// requests held in static storage may outlive it at exit.
struct TransferAccess {
  CURLM* multi = nullptr;
  // Finds the request behind a finished easy handle. The pointers do not own; an entry exists just
  // as long as the request's inMulti flag is set.
  std::unordered_map<CURL*, WebRequest*> running;
  const Engine* lastEngine = nullptr;
  std::int64_t lastFrame = -1;

  static TransferAccess& Get() {
    static TransferAccess* access = [] {
      curl_global_init(CURL_GLOBAL_DEFAULT);
      auto* a = new TransferAccess;
      a->multi = curl_multi_init();
      return a;
    }();
    return *access;
  }

  void Add(WebRequest& r) {
    curl_multi_add_handle(multi, r.handles_->easy);
    r.handles_->inMulti = true;
    running[r.handles_->easy] = &r;
  }

  // Does nothing for a request outside the set, so Release can call it again after Poll has
  // already removed the request.
  void Remove(WebRequest& r) {
    if (!r.handles_ || !r.handles_->inMulti) return;
    curl_multi_remove_handle(multi, r.handles_->easy);
    r.handles_->inMulti = false;
    running.erase(r.handles_->easy);
  }

  // Advances every transfer without blocking; once per engine frame.
  void Poll() {
    // The frame is recorded before any work, so further calls in the same frame return at once. A
    // request added after that poll first moves in the next frame.
    if (const Engine* e = Engine::Current()) {
      if (e == lastEngine && e->FrameCount() == lastFrame) return;
      lastEngine = e;
      lastFrame = e->FrameCount();
    }
    if (running.empty()) return;
    int stillRunning = 0;
    curl_multi_perform(multi, &stillRunning);
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
      if (msg->msg != CURLMSG_DONE) continue;
      const auto it = running.find(msg->easy_handle);
      if (it == running.end()) continue;
      WebRequest* r = it->second;
      // The result is copied first because removing the handle from the multi handle invalidates
      // msg.
      const CURLcode code = msg->data.result;
      Remove(*r);
      r->Complete(static_cast<int>(code));
    }
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* arg) {
    auto* r = static_cast<WebRequest*>(arg);
    const std::size_t n = size * count;
    // Counts the bytes actually received, so the cap also holds when the server announces no
    // length. With a cap of 100 and 90 bytes stored, a chunk of 11 is refused whole.
    if (r->body_.size() + n > r->settings_.maxResponseBytes) {
      r->bodyTooLarge_ = true;
      return 0;  // fails the transfer with a write error
    }
    r->body_.insert(r->body_.end(), data, data + n);
    return n;
  }

  static int OnProgress(void* arg, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow) {
    auto* r = static_cast<WebRequest*>(arg);
    r->downloadTotal_ = static_cast<std::uint64_t>(std::max<curl_off_t>(dlTotal, 0));
    r->downloadedNow_ = static_cast<std::uint64_t>(std::max<curl_off_t>(dlNow, 0));
    // A total of 0 means libcurl does not know it yet, and storing it would erase the size Send
    // set for a URL-encoded body.
    if (ulTotal > 0) r->uploadTotal_ = static_cast<std::uint64_t>(ulTotal);
    r->uploadedNow_ = static_cast<std::uint64_t>(std::max<curl_off_t>(ulNow, 0));
    // Any other value than 0 could make libcurl abort the transfer.
    return 0;
  }
};

void MultipartForm::AddField(std::string name, std::string_view value) {
  parts_.push_back(Part{std::move(name), std::vector<std::uint8_t>(value.begin(), value.end()), false, {}, {}});
}

void MultipartForm::AddFile(std::string name, std::vector<std::uint8_t> data, std::string fileName,
                            std::string contentType) {
  parts_.push_back(Part{std::move(name), std::move(data), true, std::move(fileName), std::move(contentType)});
}

bool IsFetchableUrl(std::string_view url) {
  std::string lower(url.substr(0, 8));
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  const std::size_t prefix = lower.rfind("http://", 0) == 0 ? 7 : lower.rfind("https://", 0) == 0 ? 8 : 0;
  return prefix != 0 && url.size() > prefix;
}

std::string UrlEncode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // The unsigned value keeps bytes from 0x80 up valid for isalnum and as table indexes: the byte
    // 0xC3 becomes "%C3".
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || ch == '-' || ch == '.' || ch == '_' || ch == '~') {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

WebRequest::WebRequest(std::string url, std::string method)
    : url_(std::move(url)), method_(std::move(method)), settings_(DefaultSettings()) {}

WebRequest::~WebRequest() { Release(); }

std::shared_ptr<WebRequest> WebRequest::Get(std::string url) {
  return std::shared_ptr<WebRequest>(new WebRequest(std::move(url), "GET"));
}

std::shared_ptr<WebRequest> WebRequest::Post(std::string url, const UrlEncodedForm& form) {
  auto r = std::shared_ptr<WebRequest>(new WebRequest(std::move(url), "POST"));
  for (const auto& [name, value] : form) {
    // Each pair writes at least "=", so an empty body means the first pair. The fields a=1 and
    // b="x y" give "a=1&b=x%20y".
    if (!r->urlEncodedBody_.empty()) r->urlEncodedBody_ += '&';
    r->urlEncodedBody_ += UrlEncode(name) + "=" + UrlEncode(value);
  }
  // Kept apart from the text, so a form without fields is still sent as a POST with an empty body.
  r->hasUrlEncodedBody_ = true;
  return r;
}

std::shared_ptr<WebRequest> WebRequest::Post(std::string url, MultipartForm form) {
  auto r = std::shared_ptr<WebRequest>(new WebRequest(std::move(url), "POST"));
  r->multipart_ = std::move(form);
  r->hasMultipart_ = true;
  return r;
}

bool WebRequest::SetRequestHeader(std::string_view name, std::string_view value) {
  if (sent_ || name.empty() || !std::all_of(name.begin(), name.end(), IsTokenChar)) return false;
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    // Refusing CR and LF keeps a value from ending its header line and starting another.
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  headers_.push_back(std::string(name) + ": " + std::string(value));
  return true;
}

void WebRequest::Send() {
  if (sent_) return;
  // Set before anything can fail, so a request that fails here cannot be sent again.
  sent_ = true;
  if (!IsFetchableUrl(url_)) {
    Fail("Cannot fetch URL: only http and https are supported");
    return;
  }
  TransferAccess& access = TransferAccess::Get();
  handles_ = std::make_unique<Handles>();
  CURL* easy = curl_easy_init();
  if (!easy) {
    Fail("Cannot create HTTP transfer");
    return;
  }
  handles_->easy = easy;
  curl_easy_setopt(easy, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // With no redirects allowed, a 3xx answer is the final response and completes as a success; with
  // a positive limit, exceeding it is a transfer error.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, settings_.maxRedirects > 0 ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, settings_.maxRedirects);
  // Keeps libcurl from using signals for its time-outs, which would affect the whole process.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, settings_.connectTimeoutSeconds);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, settings_.noProgressTimeoutSeconds);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, settings_.verifyTls ? 1L : 0L);
  // libcurl matches the host name against the certificate at the value 2.
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, settings_.verifyTls ? 2L : 0L);
  if (!settings_.caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, settings_.caFile.c_str());
  // The setting is unsigned and libcurl's type is signed, so a very large cap is clamped rather
  // than turned negative. This limit refuses a body by its announced size, before OnBody has to
  // count it.
  const auto cap = static_cast<curl_off_t>(
      std::min<std::uint64_t>(settings_.maxResponseBytes, std::numeric_limits<curl_off_t>::max()));
  curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, cap);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, handles_->errorBuffer);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &TransferAccess::OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  // libcurl calls the progress function only when this is switched off.
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &TransferAccess::OnProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);

  if (hasUrlEncodedBody_) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(urlEncodedBody_.size()));
    // libcurl does not copy these bytes; the request's own string must stay unchanged while the
    // transfer runs.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, urlEncodedBody_.c_str());
    uploadTotal_ = urlEncodedBody_.size();
  } else if (hasMultipart_) {
    handles_->mime = curl_mime_init(easy);
    for (const MultipartForm::Part& p : multipart_.Parts()) {
      curl_mimepart* part = curl_mime_addpart(handles_->mime);
      curl_mime_name(part, p.name.c_str());
      if (p.isFile) {
        auto cursor = std::make_unique<PartCursor>();
        cursor->data = &p.data;
        // File data is streamed from the form through the cursor instead of being duplicated, with
        // the size given so that libcurl can announce the length.
        curl_mime_data_cb(part, static_cast<curl_off_t>(p.data.size()), &ReadPart, &SeekPart, nullptr, cursor.get());
        handles_->cursors.push_back(std::move(cursor));
        curl_mime_filename(part, p.fileName.c_str());
        if (!p.contentType.empty()) curl_mime_type(part, p.contentType.c_str());
      } else {
        // Unlike the file branch, this call copies the bytes into the mime part.
        curl_mime_data(part, reinterpret_cast<const char*>(p.data.data()), p.data.size());
      }
    }
    curl_easy_setopt(easy, CURLOPT_MIMEPOST, handles_->mime);
    // The transfers advance once per frame, and each step sends at most one upload buffer: the
    // largest buffer keeps a large upload from being paced by the frame rate.
    curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferBytes);
  }
  // A form waits for "100 Continue" (1 s at most), so a server that refuses it answers before the
  // body is sent; other bodies are small and go at once.
  handles_->headers = curl_slist_append(handles_->headers, hasMultipart_ ? "Expect: 100-continue" : "Expect:");
  for (const std::string& h : headers_) handles_->headers = curl_slist_append(handles_->headers, h.c_str());
  // The list is not copied by libcurl, so it stays in the handles until Release.
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, handles_->headers);
  access.Add(*this);
}

bool WebRequest::IsDone() const {
  // One poll can finish several requests, this one included, so done_ is read again afterwards.
  if (!done_ && handles_ && handles_->inMulti) TransferAccess::Get().Poll();
  return done_;
}

void WebRequest::Abort() {
  if (done_) return;
  Fail(kAbortedError);
}

long WebRequest::ResponseCode() const {
  // Once done, the stored code is the answer, since the easy handle is gone.
  if (done_ || !handles_ || !handles_->easy) return responseCode_;
  long code = 0;
  curl_easy_getinfo(handles_->easy, CURLINFO_RESPONSE_CODE, &code);
  return code >= 200 ? code : 0;  // "100 Continue" is no answer yet
}

float WebRequest::UploadProgress() const {
  if (done_) return 1.0f;
  if (uploadTotal_ == 0) return 0.0f;
  // The division is done in double because large byte counts exceed float precision; 1 of 4 bytes
  // gives 0.25.
  return static_cast<float>(std::min(1.0, static_cast<double>(uploadedNow_) / static_cast<double>(uploadTotal_)));
}

float WebRequest::DownloadProgress() const {
  if (done_) return 1.0f;
  if (downloadTotal_ == 0) return 0.0f;
  return static_cast<float>(
      std::min(1.0, static_cast<double>(downloadedNow_) / static_cast<double>(downloadTotal_)));
}

// Turns libcurl's result into the request's outcome. It needs the easy handle and the error
// buffer, so the release comes last.
void WebRequest::Complete(int curlCode) {
  long code = 0;
  curl_easy_getinfo(handles_->easy, CURLINFO_RESPONSE_CODE, &code);
  responseCode_ = code;
  done_ = true;
  const auto c = static_cast<CURLcode>(curlCode);
  if (c == CURLE_OK) {
    // The transfer itself worked, so the status and the body received with it stay readable.
    if (code >= 400) {
      result_ = RequestResult::ProtocolError;
      error_ = "HTTP error " + std::to_string(code);
    } else {
      result_ = RequestResult::Success;
    }
  } else {
    // No complete response: nothing of a status line counts.
    responseCode_ = 0;
    result_ = RequestResult::ConnectionError;
    // Both size limits lead to the same message: OnBody sets the flag, and libcurl reports the
    // announced size with its own code.
    if (bodyTooLarge_ || c == CURLE_FILESIZE_EXCEEDED) {
      error_ = "Response body larger than " + std::to_string(settings_.maxResponseBytes) + " bytes";
    } else if (handles_->errorBuffer[0] != '\0') {
      error_ = handles_->errorBuffer;
    } else {
      error_ = curl_easy_strerror(c);
    }
  }
  Release();
}

void WebRequest::Fail(std::string error) {
  // A request without a complete response has no status to report.
  responseCode_ = 0;
  done_ = true;
  result_ = RequestResult::ConnectionError;
  error_ = std::move(error);
  Release();
}

// Frees the transfer's resources and can be called repeatedly. The destructor relies on it to take
// a running request out of the set, which would otherwise keep a dangling pointer.
void WebRequest::Release() {
  if (!handles_) return;
  // libcurl requires an easy handle to leave the multi handle before it is cleaned up. The form,
  // the header list and the cursors go after it because the easy handle refers to them.
  TransferAccess::Get().Remove(*this);
  if (handles_->easy) curl_easy_cleanup(handles_->easy);
  if (handles_->mime) curl_mime_free(handles_->mime);
  if (handles_->headers) curl_slist_free_all(handles_->headers);
  handles_.reset();
}

}  // namespace orvane::http
