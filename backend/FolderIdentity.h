#pragma once
// Ties a file folder to its database: both carry one identity stamp, made when they first meet.
// A database and a folder that do not belong together are refused before anything is served or
// removed, so a new or mistyped --db or --files can never make stored files look orphaned.
#include "backend/FileStore.h"
#include "backend/Store.h"

namespace orvane::backend {

// Throws std::runtime_error naming the mismatch: the folder carries another database's stamp, or
// none while the database has one; or a folder without a stamp holds none of the database's latest
// files, or stored files while the database has none.
void BindFileFolder(Store& store, const FileStore& files);

}  // namespace orvane::backend
