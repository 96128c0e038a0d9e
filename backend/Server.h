#pragma once
// The HTTP(S) server: endpoints, request log, body cap, clean stop on SIGINT and SIGTERM.
#include "backend/FileStore.h"
#include "backend/Settings.h"
#include "backend/Store.h"

namespace orvane::backend {

// Serves until SIGINT or SIGTERM; returns the process exit code.
int Serve(Store& store, FileStore& files, const ServerSettings& settings);

}  // namespace orvane::backend
