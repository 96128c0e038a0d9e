// Feeds arbitrary bytes to the second camera family's recording reader: any input must be
// refused at open (saying why) or read through to its end, never crash, hang or take unbounded
// memory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/realsense/bag/RsBag.h"

using namespace orvane::rs;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  auto recording = bag::Recording::FromBytes(std::vector<uint8_t>(data, data + size), error);
  if (!recording) {
    if (error.empty()) __builtin_trap();  // a refusal always says why
    return 0;
  }
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < 100000; ++i) {
      const FramePtr frame = recording->NextFrame(error);
      if (!frame) break;
      if (!frame->data.empty()) (void)frame->data[frame->data.size() - 1];
      if (frame->data.size() < static_cast<size_t>(frame->stride) * static_cast<size_t>(frame->height)) __builtin_trap();
    }
    recording->Rewind();
  }
  return 0;
}
