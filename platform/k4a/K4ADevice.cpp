/*
 * Holds the single current backend in a function-local static, created on first use and never
 * null.
 */
#include "platform/k4a/K4ADevice.h"

namespace orvane::k4a {
namespace {

std::unique_ptr<K4ADeviceBackend>& CurrentBackend() {
  static std::unique_ptr<K4ADeviceBackend> backend = std::make_unique<NoDeviceBackend>();
  return backend;
}

}  // namespace

K4ADeviceBackend& GetDeviceBackend() { return *CurrentBackend(); }

std::unique_ptr<K4ADeviceBackend> SetDeviceBackend(std::unique_ptr<K4ADeviceBackend> backend) {
  if (!backend) backend = std::make_unique<NoDeviceBackend>();
  // After the swap the parameter holds the previous backend, whose ownership passes to the caller.
  CurrentBackend().swap(backend);
  return backend;
}

}  // namespace orvane::k4a
