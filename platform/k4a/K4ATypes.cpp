/*
 * Translates device codes into sizes and rates and tests whole configurations against them. The
 * lookups answer zero for codes they do not know, and ConfigurationSupported relies on that to
 * catch unknown codes before it applies the rules on combinations. It stops at the first broken
 * rule, so the order of the checks decides which message the caller sees.
 */
#include "platform/k4a/K4ATypes.h"

namespace orvane::k4a {

ImageSize DepthModeSize(DepthMode mode) {
  switch (mode) {
    case DepthMode::Nfov2x2Binned: return {320, 288};
    case DepthMode::NfovUnbinned: return {640, 576};
    case DepthMode::Wfov2x2Binned: return {512, 512};
    case DepthMode::WfovUnbinned:
    case DepthMode::PassiveIr: return {1024, 1024};
    default: return {};
  }
}

ImageSize ColorResolutionSize(ColorResolution resolution) {
  switch (resolution) {
    case ColorResolution::R720p: return {1280, 720};
    case ColorResolution::R1080p: return {1920, 1080};
    case ColorResolution::R1440p: return {2560, 1440};
    case ColorResolution::R1536p: return {2048, 1536};
    case ColorResolution::R2160p: return {3840, 2160};
    case ColorResolution::R3072p: return {4096, 3072};
    default: return {};
  }
}

int FramesPerSecond(Fps fps) {
  switch (fps) {
    case Fps::Fps5: return 5;
    case Fps::Fps15: return 15;
    case Fps::Fps30: return 30;
  }
  // Reached when a number outside the named codes was cast to Fps.
  return 0;
}

bool ConfigurationSupported(const DeviceConfiguration& config, const char** why) {
  // Lets each rule report and return in one statement. `why` may be null, and it is left untouched
  // when the configuration passes.
  auto fail = [why](const char* text) {
    if (why) *why = text;
    return false;
  };
  const bool colorOn = config.colorResolution != ColorResolution::Off;
  const bool depthOn = config.depthMode != DepthMode::Off;
  const int fps = FramesPerSecond(config.cameraFps);
  // Has to precede the division by `fps` further down.
  if (fps == 0) return fail("unknown frame rate");
  if (colorOn && ColorResolutionSize(config.colorResolution).width == 0) return fail("unknown colour resolution");
  if (depthOn && DepthModeSize(config.depthMode).width == 0) return fail("unknown depth mode");
  if (!colorOn && !depthOn) return fail("neither camera is enabled");
  // No test of colorOn or depthOn is needed, since Off equals neither of these modes.
  if (fps > 15 && (config.depthMode == DepthMode::WfovUnbinned || config.colorResolution == ColorResolution::R3072p))
    return fail("the mode allows at most 15 frames per second");
  if (colorOn && (config.colorFormat == ImageFormat::ColorNv12 || config.colorFormat == ImageFormat::ColorYuy2) &&
      config.colorResolution != ColorResolution::R720p)
    return fail("NV12 and YUY2 colour exist only at 720p");
  if (colorOn && config.colorFormat != ImageFormat::ColorMjpg && config.colorFormat != ImageFormat::ColorNv12 &&
      config.colorFormat != ImageFormat::ColorYuy2 && config.colorFormat != ImageFormat::ColorBgra32)
    return fail("not a colour format");
  // Whole microseconds, rounded down: at 30 fps the period is 33333, so a delay of 33333 either
  // way passes and 33334 does not.
  const int64_t period = 1000000 / fps;
  if (config.depthDelayOffColorUsec != 0 && !(colorOn && depthOn))
    return fail("a depth delay needs both cameras");
  if (config.depthDelayOffColorUsec < -period || config.depthDelayOffColorUsec > period)
    return fail("the depth delay exceeds one frame period");
  if (config.synchronizedImagesOnly && !(colorOn && depthOn))
    return fail("synchronised images need both cameras");
  return true;
}

}  // namespace orvane::k4a
