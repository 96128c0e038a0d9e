// GET /files/KEY: a stored file. The key is the only part of the URL that selects anything; it
// must have the random-key shape and a row in the store, so no path can reach another file.
#include "backend/Secrets.h"
#include "backend/api/Api.h"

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
    res.status = 200;
    res.headers.Set("X-Content-Type-Options", "nosniff");
    res.contentType = file->contentType;
    res.file = std::make_shared<FileBody>(fd, 0, static_cast<uint64_t>(st.st_size));
  });
}

}  // namespace orvane::backend
