/*
 * Translates between the program's camera settings and calibration and the names, codes and JSON
 * stored in a recording. Small tables drive the mode names in both directions. For calibration,
 * CalibrationToJson turns pixel intrinsics into fractions of the scaled sensor and millimetres
 * into metres, and CalibrationFromJson undoes both with the same geometry tables. The reader then
 * expresses every sensor relative to the depth camera. The functions keep no state, so a writer
 * and a reader agree only as long as both directions of a conversion change together.
 */
#include "platform/k4a/mkv/RecordingLayout.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>

#include "platform/json/JsonMembers.h"

namespace orvane::k4a::mkv {
namespace {

using nlohmann::json;

// How a mode's image sits on the full sensor: the sensor scaled to base x base, cropped.
struct ModeGeometry {
  // For NfovUnbinned the sensor is 1024 x 1024 and the image is the 640 x 576 window whose top
  // left corner lies at (192, 180). A pixel x of the image is thus x + 192 on the scaled sensor.
  int baseWidth = 0, baseHeight = 0, cropX = 0, cropY = 0, width = 0, height = 0;
};

// The 2x2 binned modes have half the base, crop and size of their unbinned counterparts, so both
// give the same normalised intrinsics. A mode without an image, such as Off, gives nullopt.
std::optional<ModeGeometry> DepthGeometry(DepthMode mode) {
  switch (mode) {
    case DepthMode::Nfov2x2Binned: return ModeGeometry{512, 512, 96, 90, 320, 288};
    case DepthMode::NfovUnbinned: return ModeGeometry{1024, 1024, 192, 180, 640, 576};
    case DepthMode::Wfov2x2Binned: return ModeGeometry{512, 512, 0, 0, 512, 512};
    case DepthMode::WfovUnbinned:
    case DepthMode::PassiveIr: return ModeGeometry{1024, 1024, 0, 0, 1024, 1024};
    default: return std::nullopt;
  }
}

// The 16:9 modes cut equal strips from the top and bottom of a 4:3 base: for 1080p, (1440 - 1080)
// / 2 = 180 rows each. The 4:3 modes, 1536p and 3072p, use the whole base.
std::optional<ModeGeometry> ColorGeometry(ColorResolution resolution) {
  switch (resolution) {
    case ColorResolution::R720p: return ModeGeometry{1280, 960, 0, 120, 1280, 720};
    case ColorResolution::R1080p: return ModeGeometry{1920, 1440, 0, 180, 1920, 1080};
    case ColorResolution::R1440p: return ModeGeometry{2560, 1920, 0, 240, 2560, 1440};
    case ColorResolution::R1536p: return ModeGeometry{2048, 1536, 0, 0, 2048, 1536};
    case ColorResolution::R2160p: return ModeGeometry{3840, 2880, 0, 360, 3840, 2160};
    case ColorResolution::R3072p: return ModeGeometry{4096, 3072, 0, 0, 4096, 3072};
    default: return std::nullopt;
  }
}

// DepthModeName and ParseDepthMode both read this table, so a mode added here is written and read
// alike; it also needs a case in DepthGeometry, or its camera is treated as off.
constexpr std::array<std::pair<DepthMode, const char*>, 5> kDepthModes = {{
    {DepthMode::Nfov2x2Binned, "NFOV_2X2BINNED"},
    {DepthMode::NfovUnbinned, "NFOV_UNBINNED"},
    {DepthMode::Wfov2x2Binned, "WFOV_2X2BINNED"},
    {DepthMode::WfovUnbinned, "WFOV_UNBINNED"},
    {DepthMode::PassiveIr, "PASSIVE_IR"},
}};

constexpr std::array<std::pair<ImageFormat, const char*>, 4> kColorFormats = {{
    {ImageFormat::ColorMjpg, "MJPG"},
    {ImageFormat::ColorNv12, "NV12"},
    {ImageFormat::ColorYuy2, "YUY2"},
    {ImageFormat::ColorBgra32, "BGRA"},
}};

// The resolutions that ParseColorMode and ColorResolutionOfSize try. One missing here could still
// be written by ColorModeName but not read back.
constexpr std::array<ColorResolution, 6> kColorResolutions = {ColorResolution::R720p,  ColorResolution::R1080p,
                                                              ColorResolution::R1440p, ColorResolution::R1536p,
                                                              ColorResolution::R2160p, ColorResolution::R3072p};

constexpr const char* kDepthLocation = "CALIBRATION_CameraLocationD0";
constexpr const char* kColorLocation = "CALIBRATION_CameraLocationPV0";
constexpr const char* kGyroType = "CALIBRATION_InertialSensorType_Gyro";
constexpr const char* kAccelType = "CALIBRATION_InertialSensorType_Accelerometer";
constexpr std::array<std::pair<LensModel, const char*>, 4> kLensModels = {{
    {LensModel::Theta, "CALIBRATION_LensDistortionModelTheta"},
    {LensModel::Polynomial3K, "CALIBRATION_LensDistortionModelPolynomial3K"},
    {LensModel::Rational6KT, "CALIBRATION_LensDistortionModelRational6KT"},
    {LensModel::BrownConrady, "CALIBRATION_LensDistortionModelBrownConrady"},
}};
// Limit on the calibration text, 1048576 bytes, checked before the JSON parser sees it.
constexpr size_t kMaxCalibrationBytes = 1 << 20;
constexpr int kModelParameters = 14;  // cx .. p1; the metric radius is its own field

// Lengths are millimetres in memory and metres in the JSON: a translation of -32 is written as
// -0.032. ParseRt multiplies by 1000 to return.
json RtJson(const Extrinsics& e) {
  json rotation = json::array(), translation = json::array();
  for (float r : e.rotation) rotation.push_back(r);
  for (float t : e.translation) translation.push_back(static_cast<double>(t) / 1000.0);
  return {{"Rotation", rotation}, {"Translation", translation}};
}

// Writes the intrinsics independent of the mode's crop and scale. In NfovUnbinned, a cx of 320
// becomes (320 + 192 + 0.5) / 1024 = 0.50048828125, and an fx of 504 becomes 504 / 1024 =
// 0.4921875. The 0.5 moves the origin from the centre of the first pixel to its corner. Focal
// lengths are only scaled, since a crop does not change them.
json CameraJson(const CameraCalibration& camera, const ModeGeometry& g, const char* location, int sensorWidth,
                int sensorHeight) {
  const Intrinsics& in = camera.intrinsics;
  std::array<double, kModelParameters> p{};
  for (int i = 0; i < kModelParameters; ++i) p[i] = in.parameters[i];
  p[kCx] = (p[kCx] + g.cropX + 0.5) / g.baseWidth;
  p[kCy] = (p[kCy] + g.cropY + 0.5) / g.baseHeight;
  p[kFx] /= g.baseWidth;
  p[kFy] /= g.baseHeight;
  std::string model;
  // A model that is not in the table leaves the name empty, and ParseCamera reads that back as
  // Unknown.
  for (const auto& [m, name] : kLensModels)
    if (m == in.model) model = name;
  return {{"Intrinsics",
           {{"ModelType", model}, {"ModelParameterCount", in.parameterCount}, {"ModelParameters", p}}},
          {"Location", location},
          {"Purpose", location == std::string(kDepthLocation) ? "CALIBRATION_CameraPurposeDepth"
                                                              : "CALIBRATION_CameraPurposePhotoVideo"},
          {"MetricRadius", in.parameters[kMetricRadius]},
          {"Rt", RtJson(camera.extrinsics)},
          {"SensorWidth", sensorWidth},
          {"SensorHeight", sensorHeight},
          {"Shutter", "CALIBRATION_ShutterTypeUndefined"},
          {"ThermalAdjustmentParams", {{"Params", json::array()}}}};
}

// CalibrationFromJson reads only SensorType and Rt of this object; the remaining members carry
// fixed values, not data from the calibration.
json InertialJson(const Extrinsics& e, const char* type) {
  return {{"SensorType", type},
          {"Rt", RtJson(e)},
          {"BiasTemperatureModel", json::array()},
          {"BiasUncertainty", json::array()},
          {"MixingMatrixTemperatureModel", json::array()},
          {"ModelTypeMask", 16},
          {"Noise", json::array()},
          {"SecondOrderScaling", json::array()},
          {"TemperatureBounds", json::array()},
          {"TemperatureC", 0.0}};
}

// Numbers of a JSON array into out[0..n); false unless it is an array of exactly n numbers
// (or at least n when `atLeast`).
template <size_t N>
bool Numbers(const json& j, std::array<float, N>& out, size_t n, bool atLeast = false) {
  // The size is checked before any element is indexed. With atLeast, surplus elements are ignored.
  // The caller must keep n within N, and after a failure out may be partly overwritten.
  if (!j.is_array() || j.size() < n || (!atLeast && j.size() != n)) return false;
  for (size_t i = 0; i < n; ++i) {
    if (!j[i].is_number()) return false;
    const double v = j[i].get<double>();
    if (!std::isfinite(v)) return false;
    out[i] = static_cast<float>(v);
  }
  return true;
}

using JsonMembers::Find;

// Needs exactly 9 rotation and 3 translation numbers. On false, out may already hold the rotation,
// so callers must not use it.
bool ParseRt(const json& sensor, Extrinsics& out) {
  const json* rt = Find(sensor, "Rt");
  if (!rt) return false;
  const json* r = Find(*rt, "Rotation");
  const json* t = Find(*rt, "Translation");
  if (!r || !t || !Numbers(*r, out.rotation, 9) || !Numbers(*t, out.translation, 3)) return false;
  for (float& v : out.translation) v *= 1000.0f;
  return true;
}

// depth -> sensor, from each sensor's Rt (which maps the device's reference frame into it).
Extrinsics Relative(const Extrinsics& depthRt, const Extrinsics& sensorRt) {
  // The inverse takes a depth point to the reference frame and sensorRt takes it on to the sensor,
  // hence R = Rs * Rinv and t = Rs * tinv + ts, with row-major matrices. With identity rotations,
  // a depth translation of 10 mm and a sensor translation of -22 mm give -22 - 10 = -32 mm. Sums
  // run in double to limit rounding.
  const Extrinsics inv = depthRt.Inverse();
  Extrinsics out;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      double s = 0;
      for (int k = 0; k < 3; ++k) s += static_cast<double>(sensorRt.rotation[r * 3 + k]) * inv.rotation[k * 3 + c];
      out.rotation[r * 3 + c] = static_cast<float>(s);
    }
    double t = sensorRt.translation[r];
    for (int k = 0; k < 3; ++k) t += static_cast<double>(sensorRt.rotation[r * 3 + k]) * inv.translation[k];
    out.translation[r] = static_cast<float>(t);
  }
  return out;
}

// Reads one camera's intrinsics and its Rt, then converts the intrinsics to pixels of the mode in
// g. The Rt is returned separately because it can be made relative only once the depth camera's is
// known. On false, out and rt may be partly filled.
bool ParseCamera(const json& camera, const std::optional<ModeGeometry>& g, CameraCalibration& out,
                 Extrinsics& rt, std::string& error) {
  const json* intr = Find(camera, "Intrinsics");
  const json* params = intr ? Find(*intr, "ModelParameters") : nullptr;
  const json* count = intr ? Find(*intr, "ModelParameterCount") : nullptr;
  const json* type = intr ? Find(*intr, "ModelType") : nullptr;
  const json* radius = Find(camera, "MetricRadius");
  if (!params || !count || !count->is_number_integer() || !type || !type->is_string() ||
      !Numbers(*params, out.intrinsics.parameters, kModelParameters, true) || !ParseRt(camera, rt) ||
      (radius && !radius->is_number())) {
    error = "malformed camera in the calibration";
    return false;
  }
  // Taken as a 64-bit integer and range-checked before it is narrowed to int, so an oversized
  // count is refused rather than cut down to a plausible one.
  const int64_t n = count->get<int64_t>();
  if (n < 0 || n > kIntrinsicParamCount) {
    error = "bad intrinsics parameter count in the calibration";
    return false;
  }
  out.intrinsics.parameterCount = static_cast<int>(n);
  // A model name outside the table is no error; the camera is kept with the model Unknown.
  out.intrinsics.model = LensModel::Unknown;
  for (const auto& [m, name] : kLensModels)
    if (type->get<std::string>() == name) out.intrinsics.model = m;
  float metricRadius = radius ? static_cast<float>(radius->get<double>()) : 0.0f;
  // An absent, non-positive, tiny or non-finite radius is replaced by 1.7. The negated comparison
  // also catches NaN, for which every ordered comparison is false.
  if (!(metricRadius > 0.0001f) || !std::isfinite(metricRadius)) metricRadius = 1.7f;
  out.intrinsics[kMetricRadius] = metricRadius;
  // Without a mode there is no pixel grid to convert to, so the intrinsics stay normalised and the
  // zero resolution marks the camera as off.
  if (!g) {  // camera off
    out.resolutionWidth = out.resolutionHeight = 0;
    return true;
  }
  auto& p = out.intrinsics;
  // The inverse of CameraJson. For 1080p, a stored cx of 0.5 gives 0.5 * 1920 - 0 - 0.5 = 959.5,
  // and a stored cy of 0.5 gives 0.5 * 1440 - 180 - 0.5 = 539.5.
  p[kCx] = static_cast<float>(static_cast<double>(p[kCx]) * g->baseWidth - g->cropX - 0.5);
  p[kCy] = static_cast<float>(static_cast<double>(p[kCy]) * g->baseHeight - g->cropY - 0.5);
  p[kFx] = static_cast<float>(static_cast<double>(p[kFx]) * g->baseWidth);
  p[kFy] = static_cast<float>(static_cast<double>(p[kFy]) * g->baseHeight);
  out.resolutionWidth = g->width;
  out.resolutionHeight = g->height;
  return true;
}

}  // namespace

// Joins format and image height, as in MJPG_1080P. A format outside the table or a resolution
// without a height gives an empty string.
std::string ColorModeName(ImageFormat format, ColorResolution resolution) {
  const ImageSize size = ColorResolutionSize(resolution);
  for (const auto& [f, name] : kColorFormats)
    if (f == format && size.height > 0) return std::string(name) + "_" + std::to_string(size.height) + "P";
  return {};
}

// Builds each valid name and compares it whole, so a name with other case or trailing text is
// refused. format and resolution are left unchanged on false.
bool ParseColorMode(const std::string& name, ImageFormat& format, ColorResolution& resolution) {
  for (const auto& [f, fname] : kColorFormats) {
    for (ColorResolution r : kColorResolutions) {
      if (name == std::string(fname) + "_" + std::to_string(ColorResolutionSize(r).height) + "P") {
        format = f;
        resolution = r;
        return true;
      }
    }
  }
  return false;
}

// Gives an empty string for a mode without a table entry, such as Off.
std::string DepthModeName(DepthMode mode) {
  for (const auto& [m, name] : kDepthModes)
    if (m == mode) return name;
  return {};
}

std::optional<DepthMode> ParseDepthMode(const std::string& name) {
  for (const auto& [m, n] : kDepthModes)
    if (name == n) return m;
  // The binned modes are also accepted with a lower-case x; DepthModeName writes the upper-case
  // form.
  if (name == "NFOV_2x2BINNED") return DepthMode::Nfov2x2Binned;
  if (name == "WFOV_2x2BINNED") return DepthMode::Wfov2x2Binned;
  return std::nullopt;
}

// Any value other than Master or Subordinate is written as STANDALONE, whereas ParseWiredSyncMode
// refuses names it does not know.
std::string WiredSyncModeName(WiredSyncMode mode) {
  switch (mode) {
    case WiredSyncMode::Master: return "MASTER";
    case WiredSyncMode::Subordinate: return "SUBORDINATE";
    default: return "STANDALONE";
  }
}

std::optional<WiredSyncMode> ParseWiredSyncMode(const std::string& name) {
  if (name == "STANDALONE") return WiredSyncMode::Standalone;
  if (name == "MASTER") return WiredSyncMode::Master;
  if (name == "SUBORDINATE") return WiredSyncMode::Subordinate;
  return std::nullopt;
}

// Returns 0 for a format that is not one of the four colour formats. ColorFormatOfFourCc is the
// reverse and must list the same pairs.
uint32_t ColorFourCc(ImageFormat format) {
  switch (format) {
    case ImageFormat::ColorMjpg: return kFourCcMjpg;
    case ImageFormat::ColorNv12: return kFourCcNv12;
    case ImageFormat::ColorYuy2: return kFourCcYuy2;
    case ImageFormat::ColorBgra32: return kFourCcBgra;
    default: return 0;
  }
}

std::optional<ImageFormat> ColorFormatOfFourCc(uint32_t fourCc) {
  switch (fourCc) {
    case kFourCcMjpg: return ImageFormat::ColorMjpg;
    case kFourCcNv12: return ImageFormat::ColorNv12;
    case kFourCcYuy2: return ImageFormat::ColorYuy2;
    case kFourCcBgra: return ImageFormat::ColorBgra32;
    default: return std::nullopt;
  }
}

// Width and height must both match a listed mode exactly; there is no nearest match.
std::optional<ColorResolution> ColorResolutionOfSize(int width, int height) {
  for (ColorResolution r : kColorResolutions) {
    const ImageSize s = ColorResolutionSize(r);
    if (s.width == width && s.height == height) return r;
  }
  return std::nullopt;
}

std::string CalibrationToJson(const Calibration& c, DepthMode depthMode, ColorResolution colorResolution) {
  // A camera that is off is written as if in its widest mode; the reader ignores it then.
  const ModeGeometry depth = DepthGeometry(depthMode).value_or(*DepthGeometry(DepthMode::WfovUnbinned));
  const ModeGeometry color = ColorGeometry(colorResolution).value_or(*ColorGeometry(ColorResolution::R3072p));
  // The JSON library turns a braced list into an object when each item is a pair starting with a
  // string, and into an array otherwise. The camera and sensor lists become arrays because their
  // items are objects already. The 1024 x 1024 depth sensor size must stay as it is, since
  // CalibrationFromJson refuses another.
  json root = {
      {"CalibrationInformation",
       {{"Cameras",
         {CameraJson(c.depthCameraCalibration, depth, kDepthLocation, 1024, 1024),
          CameraJson(c.colorCameraCalibration, color, kColorLocation, 4096, 3072)}},
        {"InertialSensors", {InertialJson(c.gyroExtrinsics, kGyroType), InertialJson(c.accelExtrinsics, kAccelType)}},
        {"Metadata", {{"SerialId", ""}, {"FactoryCalDate", ""}, {"Version", {{"Major", 1}, {"Minor", 2}}},
                      {"DeviceName", "AzureKinect-PV"}, {"Notes", ""}}}}}};
  return root.dump();
}

// Collects the four sensors in whatever order they appear and combines them only at the end,
// because the depth camera's Rt may come after the others. out is assigned as the last step, so a
// refused calibration leaves it unchanged.
bool CalibrationFromJson(const std::string& text, DepthMode depthMode, ColorResolution colorResolution,
                         Calibration& out, std::string& error) {
  if (text.size() > kMaxCalibrationBytes) {
    error = "calibration larger than " + std::to_string(kMaxCalibrationBytes) + " bytes";
    return false;
  }
  // With exceptions turned off, a syntax error yields a discarded value, which is handled below
  // like a missing section.
  const json root = json::parse(text, nullptr, false);
  const json* info = root.is_discarded() ? nullptr : Find(root, "CalibrationInformation");
  const json* cameras = info ? Find(*info, "Cameras") : nullptr;
  const json* inertial = info ? Find(*info, "InertialSensors") : nullptr;
  if (!cameras || !cameras->is_array() || !inertial || !inertial->is_array()) {
    error = "calibration is not a device calibration";
    return false;
  }
  Calibration c;
  Extrinsics depthRt, colorRt, gyroRt, accelRt;
  bool haveDepth = false, haveColor = false, haveGyro = false, haveAccel = false;
  // The first camera at each known location counts, and later duplicates or other locations are
  // skipped. A malformed depth or colour camera refuses the whole calibration, even when its mode
  // is off.
  for (const json& camera : *cameras) {
    const json* location = Find(camera, "Location");
    if (!location || !location->is_string()) continue;
    const std::string where = location->get<std::string>();
    if (where == kDepthLocation && !haveDepth) {
      const json* w = Find(camera, "SensorWidth");
      const json* h = Find(camera, "SensorHeight");
      if (!w || !h || *w != 1024 || *h != 1024) {
        error = "the depth camera calibration is not for a 1024 x 1024 sensor";
        return false;
      }
      if (!ParseCamera(camera, DepthGeometry(depthMode), c.depthCameraCalibration, depthRt, error)) return false;
      haveDepth = true;
    } else if (where == kColorLocation && !haveColor) {
      if (!ParseCamera(camera, ColorGeometry(colorResolution), c.colorCameraCalibration, colorRt, error)) return false;
      haveColor = true;
    }
  }
  for (const json& sensor : *inertial) {
    const json* type = Find(sensor, "SensorType");
    if (!type || !type->is_string()) continue;
    // A sensor whose Rt cannot be read leaves its flag false, so a later entry of the same type
    // may still supply it.
    if (*type == kGyroType && !haveGyro) haveGyro = ParseRt(sensor, gyroRt);
    if (*type == kAccelType && !haveAccel) haveAccel = ParseRt(sensor, accelRt);
  }
  if (!haveDepth || !haveColor || !haveGyro || !haveAccel) {
    error = "calibration lacks a camera or inertial sensor";
    return false;
  }
  // The depth camera is the common origin, so its own Rt is dropped after serving as the base for
  // the other three.
  c.depthCameraCalibration.extrinsics = Extrinsics{};
  c.colorCameraCalibration.extrinsics = Relative(depthRt, colorRt);
  c.gyroExtrinsics = Relative(depthRt, gyroRt);
  c.accelExtrinsics = Relative(depthRt, accelRt);
  out = c;
  return true;
}

}  // namespace orvane::k4a::mkv
