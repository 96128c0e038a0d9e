// Feeds arbitrary bytes to the recording reader: any input must be refused at open or play to
// its end, never crash, hang or take unbounded memory. A recording that opens is read through
// (captures, IMU samples), sought and read again.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/k4a/mkv/MkvPlayback.h"

using namespace orvane::k4a;

namespace {

void ReadThrough(K4APlayback& playback) {
  std::shared_ptr<Capture> capture;
  for (int i = 0; i < 1000 && playback.GetNextCapture(capture) != StreamResult::Eof; ++i) {
    if (capture && capture->GetDepthImage()) (void)capture->GetDepthImage()->GetBuffer()[0];
  }
  ImuSample sample;
  for (int i = 0; i < 10000 && playback.GetNextImuSample(sample) != StreamResult::Eof; ++i) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  auto playback = mkv::OpenMkvPlayback(mkv::MemorySource(std::vector<uint8_t>(data, data + size)), error);
  if (!playback) {
    if (error.empty()) __builtin_trap();  // a refusal always says why
    return 0;
  }
  Calibration calibration;
  (void)playback->GetCalibration(calibration);
  ReadThrough(*playback);
  const auto length = static_cast<int64_t>(playback->GetRecordingLengthUsec());
  if (playback->SeekTimestamp(length / 2, SeekOrigin::Begin)) ReadThrough(*playback);
  if (playback->SeekTimestamp(0, SeekOrigin::End)) ReadThrough(*playback);
  return 0;
}
