#pragma once
// The requests and answers the endpoints see: our own records, so that no handler names the
// HTTP library that carries them.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::backend {

// Header fields in their order; names compare without case.
class HttpHeaders {
 public:
  void Add(std::string name, std::string value);
  void Set(std::string name, std::string value);  // replaces every field of that name
  const std::string* Find(std::string_view name) const;  // the first, or null
  std::string Get(std::string_view name) const;  // the first, or empty
  bool Has(std::string_view name) const { return Find(name) != nullptr; }
  size_t Size() const { return fields_.size(); }

  auto begin() const { return fields_.begin(); }
  auto end() const { return fields_.end(); }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

bool EqualsNoCase(std::string_view a, std::string_view b);

// The header of one part of a multipart form.
struct FormPart {
  std::string name;
  std::string filename;
  std::string contentType;
};

// How reading a streamed body ended.
enum class BodyEnd {
  Complete,
  Stopped,     // the receiver returned false
  TooLarge,    // over the body cap; the rest is not read
  Incomplete,  // cut off or malformed; the rest is not read
};

// The body of a request on a streaming route, read once while it arrives.
class BodyStream {
 public:
  using Receiver = std::function<bool(const char* data, size_t size)>;
  using PartBegin = std::function<bool(const FormPart& part)>;
  virtual ~BodyStream() = default;

  virtual BodyEnd Read(const Receiver& receive) = 0;
  // A multipart form, part by part: `begin` before each part's data.
  virtual BodyEnd ReadForm(const PartBegin& begin, const Receiver& receive) = 0;
};

struct HttpRequest {
  std::string method;
  std::string path;      // without the query, percent-decoded
  std::string pathRest;  // on a prefix route: the path after the prefix
  HttpHeaders headers;
  std::multimap<std::string, std::string> params;  // query, then URL-encoded form fields
  std::string body;                   // whole, except on streaming routes
  BodyStream* stream = nullptr;       // streaming routes only

  bool HasParam(const std::string& name) const { return params.contains(name); }
  std::string Param(const std::string& name) const;  // the first value, or empty
  bool IsMultipartForm() const;
};

// Bytes [offset, offset + size) of an open file sent as an answer's body; the descriptor is
// closed with the last reference.
class FileBody {
 public:
  FileBody(int fd, uint64_t offset, uint64_t size) : fd_(fd), offset_(offset), size_(size) {}
  ~FileBody();
  FileBody(const FileBody&) = delete;
  FileBody& operator=(const FileBody&) = delete;
  int Fd() const { return fd_; }
  uint64_t Offset() const { return offset_; }
  uint64_t Size() const { return size_; }

 private:
  int fd_;
  uint64_t offset_;
  uint64_t size_;
};

struct HttpResponse {
  int status = 200;
  HttpHeaders headers;
  std::string contentType;
  std::string body;
  std::shared_ptr<const std::string> sharedBody;  // a kept body, sent instead of `body` when set
  std::shared_ptr<FileBody> file;                 // sent instead of either when set
  bool close = false;                             // end the connection after this answer

  const std::string& Body() const { return sharedBody ? *sharedBody : body; }
  uint64_t BodySize() const { return file ? file->Size() : Body().size(); }
};

}  // namespace orvane::backend
