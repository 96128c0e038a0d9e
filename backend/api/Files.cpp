// GET /files/KEY: a stored file. The key is the only part of the URL that selects anything; it
// must have the random-key shape and a row in the store, so no path can reach another file.
#include "backend/Secrets.h"
#include "backend/api/Api.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace orvane::backend {

void RegisterFiles(httplib::Server& server, ApiContext& context) {
  server.Get("/files/(.*)", [&context](const httplib::Request& req, httplib::Response& res) {
    const std::string key = req.matches[1];
    const auto file = IsRandomKey(key) ? context.store.FindFile(key) : std::nullopt;
    const int fd = file ? ::open(context.files.PathOf(key).c_str(), O_RDONLY | O_CLOEXEC) : -1;
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
      if (fd >= 0) ::close(fd);
      ReplyText(res, 404, "not found");
      return;
    }
    auto handle = std::make_shared<int>(fd);
    res.status = 200;
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content_provider(
        static_cast<size_t>(st.st_size), file->contentType,
        [handle](size_t offset, size_t length, httplib::DataSink& sink) {
          char buffer[64 * 1024];
          const size_t chunk = length < sizeof buffer ? length : sizeof buffer;
          const ssize_t n = ::pread(*handle, buffer, chunk, static_cast<off_t>(offset));
          if (n <= 0) return false;
          return sink.write(buffer, static_cast<size_t>(n));
        },
        [handle](bool) { ::close(*handle); });
  });
}

}  // namespace orvane::backend
