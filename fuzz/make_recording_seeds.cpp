// Writes small recordings into a folder as the recording reader fuzzer's starting corpus:
// MJPG colour (small frames) with IMU samples and true bodies, with and without a body-index map,
// and one as a killed recorder leaves it (never closed: a segment of unknown size).
#include <filesystem>
#include <string>

#include "platform/k4a/mkv/K4ARecorder.h"

using namespace orvane::k4a;

namespace {

bool Write(const std::string& path, bool withMap, const std::string& unfinished = "") {
  DeviceConfiguration config;
  config.colorFormat = ImageFormat::ColorMjpg;
  config.colorResolution = ColorResolution::R720p;
  Calibration calibration;
  calibration.colorCameraCalibration.intrinsics.model = LensModel::BrownConrady;
  calibration.colorCameraCalibration.intrinsics.parameterCount = 14;
  calibration.colorCameraCalibration.intrinsics[kFx] = 600.0f;
  calibration.colorCameraCalibration.intrinsics[kFy] = 600.0f;
  mkv::RecorderSettings settings;
  settings.imuTrack = settings.bodyTrack = true;
  if (!unfinished.empty()) settings.reorderWindowUsec = 0;  // clusters reach the file at once
  std::string error;
  auto recorder = mkv::K4ARecorder::Create(path, config, calibration, settings, error);
  if (!recorder) return false;
  std::vector<uint8_t> jpeg(64);
  for (int f = 0; f < 3; ++f) {
    const uint64_t t = 100000 + f * 33333;
    for (size_t i = 0; i < jpeg.size(); ++i) jpeg[i] = static_cast<uint8_t>(i * 5 + f);
    auto capture = Capture::Create();
    auto image = Image::CreateFromBuffer(ImageFormat::ColorMjpg, 1280, 720, 0, jpeg.data(), jpeg.size(), {});
    image->SetDeviceTimestampUsec(t);
    capture->SetColorImage(image);
    auto bodies = std::make_shared<orvane::k4abt::TrueBodies>();
    bodies->bodies.resize(1);
    bodies->bodies[0].id = 3;
    if (withMap) {
      bodies->bodyIndexMap = Image::Create(ImageFormat::Custom8, 16, 8);
      for (size_t i = 0; i < bodies->bodyIndexMap->GetSize(); ++i)
        bodies->bodyIndexMap->GetBuffer()[i] = i % 16 < 4 ? 0 : 255;
    }
    capture->SetAttachment(bodies);
    recorder->WriteCapture(*capture);
    for (int k = 0; k < 4; ++k) {
      ImuSample s;
      s.accTimestampUsec = s.gyroTimestampUsec = t + k * 8000;
      s.accSample = {-9.8f, 0.0f, 0.1f};
      recorder->WriteImuSample(s);
    }
  }
  if (!unfinished.empty()) {
    std::error_code ec;
    std::filesystem::copy_file(path, unfinished, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return false;
  }
  return recorder->Close(error);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::filesystem::create_directories(argv[1]);
  const std::string dir = argv[1];
  return Write(dir + "/bodies_map.mkv", true) && Write(dir + "/bodies.mkv", false, dir + "/unfinished.mkv") ? 0 : 1;
}
