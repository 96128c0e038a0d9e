/*
 * Holds the one current tracker backend in a function-local static, built on first use and never
 * left null, so the getter can dereference it unchecked.
 */
#include "platform/k4abt/K4ABTTracker.h"

namespace orvane::k4abt {
namespace {

std::unique_ptr<TrackerBackend>& CurrentBackend() {
  static std::unique_ptr<TrackerBackend> backend = std::make_unique<NoTrackerBackend>();
  return backend;
}

}  // namespace

TrackerBackend& GetTrackerBackend() { return *CurrentBackend(); }

std::unique_ptr<TrackerBackend> SetTrackerBackend(std::unique_ptr<TrackerBackend> backend) {
  if (!backend) backend = std::make_unique<NoTrackerBackend>();
  // After the swap the parameter owns the replaced backend.
  CurrentBackend().swap(backend);
  return backend;
}

}  // namespace orvane::k4abt
