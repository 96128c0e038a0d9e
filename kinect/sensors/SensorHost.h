#pragma once
// What a sensor sees of the tracking manager that drives it: the frame uses the manager asked
// for, the body options, and the few callbacks a sensor makes. The manager implements it; tests
// and tools may hand a sensor a host of their own.
#include <cstdint>
#include <string>
#include <vector>

#include "math/Color.h"

namespace orvane {

// How the host uses each stream (the manager's getDepthFrames ... getBodyFrames settings).
enum class DepthTextureType : int32_t { None = 0, RawDepthData = 1, DepthTexture = 2 };
enum class ColorTextureType : int32_t { None = 0, ColorTexture = 2 };
enum class InfraredTextureType : int32_t { None = 0, RawInfraredData = 1, InfraredTexture = 2 };
enum class PoseUsageType : int32_t { None = 0, RawPoseData = 1, DisplayInfo = 10, UpdateTransform = 20 };
enum class BodyTextureType : int32_t { None = 0, RawBodyData = 1, BodyTexture = 2, UserTexture = 3 };

// The host settings a sensor reads; field names and defaults are the manager's.
struct SensorHostSettings {
  DepthTextureType getDepthFrames = DepthTextureType::RawDepthData;
  InfraredTextureType getInfraredFrames = InfraredTextureType::None;
  PoseUsageType getPoseFrames = PoseUsageType::None;
  BodyTextureType getBodyFrames = BodyTextureType::RawBodyData;
  float minUserDistance = 0.0f;  // metres; 0 means the sensor's own minimum
  float maxUserDistance = 0.0f;  // metres; 0 means the sensor's own maximum
  bool ignoreInferredJoints = false;
  bool ignoreZCoordinates = false;
  bool consoleLogMessages = true;
};

class SensorHost {
 public:
  virtual ~SensorHost() = default;

  virtual SensorHostSettings GetSensorHostSettings() const = 0;
  // Shows a message meant for the status label (the sensor pose in DisplayInfo mode).
  virtual void ShowSensorStatus(const std::string& text) = 0;
  // The user id held by user slot `slot`; 0 for an empty slot or one outside the slots.
  virtual uint64_t GetUserIdInSlot(int slot) const = 0;
  // Colors by body index for the user image.
  virtual const std::vector<Color>& GetUserBodyIndexColors() = 0;
};

}  // namespace orvane
