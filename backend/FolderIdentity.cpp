#include "backend/FolderIdentity.h"

#include "backend/Secrets.h"

#include <algorithm>
#include <stdexcept>

namespace orvane::backend {
namespace {

constexpr const char* kMetaName = "file_folder_id";

[[noreturn]] void Refuse(const FileStore& files, const std::string& why) {
  throw std::runtime_error("the file folder " + files.Folder().string() + " " + why +
                           "; give the --db and --files that belong together (nothing was changed)");
}

}  // namespace

void BindFileFolder(Store& store, const FileStore& files) {
  const auto stored = store.Meta(kMetaName);
  const auto stamp = files.Identity();
  if (stored && stamp) {
    if (*stored != *stamp) Refuse(files, "belongs to another database");
    return;
  }
  if (stamp) Refuse(files, "belongs to another database (this one has no file folder yet)");
  // A folder without a stamp (new, or made before stamps) is this database's when it holds the
  // database's latest files, or when neither holds any.
  const auto keys = store.LatestFileKeys(16);
  if (!keys.empty()) {
    const bool holdsOne = std::any_of(keys.begin(), keys.end(), [&](const std::string& key) {
      std::error_code ec;
      return IsRandomKey(key) && std::filesystem::exists(files.PathOf(key), ec);
    });
    if (!holdsOne) Refuse(files, "holds none of this database's files");
  } else if (files.HoldsStoredFiles()) {
    Refuse(files, "holds stored files that this database does not know");
  }
  // First meeting (or a folder made before stamps): the database's stamp is settled first, so
  // processes starting together agree on it.
  const std::string identity = stored ? *stored : store.MetaOnce(kMetaName, RandomKey());
  if (files.StampIdentity(identity) != identity) Refuse(files, "belongs to another database");
}

}  // namespace orvane::backend
