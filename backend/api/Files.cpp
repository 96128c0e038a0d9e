// GET /files/KEY: a stored file. The key is the only part of the URL that selects anything; it
// must have the random-key shape and a row in the store, so no path can reach another file. A
// single byte range is answered 206 with that part, one beyond the file 416; any other Range
// header gets the whole file.
#include "backend/Secrets.h"
#include "backend/api/Api.h"
#include "backend/http/Range.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace orvane::backend {

void RegisterFiles(Routes& routes, ApiContext& context) {
  routes.GetPrefix("/files/", [&context](const HttpRequest& req, HttpResponse& res) {
    const std::string key = req.pathRest;
    const auto file = IsRandomKey(key) ? context.store.FindFile(key) : std::nullopt;
    const int fd = file ? ::open(context.files.PathOf(key).c_str(), O_RDONLY | O_CLOEXEC) : -1;
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
      if (fd >= 0) ::close(fd);
      ReplyText(res, 404, "not found");
      return;
    }
    const auto size = static_cast<uint64_t>(st.st_size);
    const ByteRange range = ParseByteRange(req.headers.Find("Range"), size);
    if (range.kind == ByteRange::Kind::Unsatisfiable) {
      ::close(fd);
      ReplyText(res, 416, "the range is beyond the file");
      res.headers.Set("Content-Range", "bytes */" + std::to_string(size));
      return;
    }
    res.headers.Set("X-Content-Type-Options", "nosniff");
    res.headers.Set("Accept-Ranges", "bytes");
    res.contentType = file->contentType;
    if (range.kind == ByteRange::Kind::Part) {
      res.status = 206;
      res.headers.Set("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                           std::to_string(range.first + range.length - 1) + "/" + std::to_string(size));
      res.file = std::make_shared<FileBody>(fd, range.first, range.length);
    } else {
      res.status = 200;
      res.file = std::make_shared<FileBody>(fd, 0, size);
    }
  });
}

}  // namespace orvane::backend
