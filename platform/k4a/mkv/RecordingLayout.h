#pragma once
// Names, codes and the calibration attachment of the recording layout shared by the recorder
// and the playback reader.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/k4a/K4ACalibration.h"
#include "platform/k4a/K4ATypes.h"

namespace orvane::k4a::mkv {

inline constexpr uint64_t kTimecodeScaleNs = 1000;  // one tick = 1 us
inline constexpr const char* kColorTrackName = "COLOR";
inline constexpr const char* kDepthTrackName = "DEPTH";
inline constexpr const char* kIrTrackName = "IR";
inline constexpr const char* kLegacyIrTrackName = "DEPTH_IR";
inline constexpr const char* kImuTrackName = "IMU";
inline constexpr const char* kBodyTrackName = "BODIES";
inline constexpr const char* kVideoCodec = "V_MS/VFW/FOURCC";
inline constexpr const char* kImuCodec = "S_K4A/IMU";
inline constexpr const char* kBodyCodec = "S_ORVANE/BODIES";
inline constexpr const char* kCalibrationFileName = "calibration.json";
inline constexpr size_t kImuFrameSize = 40;
inline constexpr size_t kBitmapInfoSize = 40;

inline constexpr uint32_t kFourCcMjpg = 0x47504A4D;
inline constexpr uint32_t kFourCcNv12 = 0x3231564E;
inline constexpr uint32_t kFourCcYuy2 = 0x32595559;
inline constexpr uint32_t kFourCcBgra = 0x41524742;
inline constexpr uint32_t kFourCcB16g = 0x67363162;

// "MJPG_1080P" etc.; empty for an unknown pair.
std::string ColorModeName(ImageFormat format, ColorResolution resolution);
bool ParseColorMode(const std::string& name, ImageFormat& format, ColorResolution& resolution);
// "NFOV_UNBINNED" etc.; empty for Off or an unknown mode.
std::string DepthModeName(DepthMode mode);
std::optional<DepthMode> ParseDepthMode(const std::string& name);
std::string WiredSyncModeName(WiredSyncMode mode);
std::optional<WiredSyncMode> ParseWiredSyncMode(const std::string& name);

// FourCC of a colour format (0 when it has none) and the format of a FourCC.
uint32_t ColorFourCc(ImageFormat format);
std::optional<ImageFormat> ColorFormatOfFourCc(uint32_t fourCc);
std::optional<ColorResolution> ColorResolutionOfSize(int width, int height);

// The device's calibration blob for one mode pair: the cameras' lens parameters normalised to
// the full sensor, extrinsics in metres.
std::string CalibrationToJson(const Calibration& calibration, DepthMode depthMode, ColorResolution colorResolution);
// The calibration of a mode pair from a blob; false with `error` on a malformed blob.
bool CalibrationFromJson(const std::string& json, DepthMode depthMode, ColorResolution colorResolution,
                         Calibration& out, std::string& error);

}  // namespace orvane::k4a::mkv
