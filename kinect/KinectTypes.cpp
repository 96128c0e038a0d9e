/*
 * Turns enumeration values into text. Enums numbered from 0 without gaps look their name up in a
 * table through one shared, bounds-checked helper, while the platform enum, whose numbers have
 * gaps, goes through a switch. Both routes fall back to the decimal number when no name fits.
 */
#include "kinect/KinectTypes.h"

#include <array>
#include <string_view>

namespace orvane::KinectInterop {
namespace {

// Indexed by the joint's number, so the order must match JointType exactly. The extra slot serves
// the sentinel Count.
constexpr std::array<std::string_view, kJointCount + 1> kJointNames = {
    "Pelvis",       "SpineNaval",    "SpineChest", "Neck",       "Head",         "ClavicleLeft", "ShoulderLeft",
    "ElbowLeft",    "WristLeft",     "HandLeft",   "ClavicleRight", "ShoulderRight", "ElbowRight", "WristRight",
    "HandRight",    "HipLeft",       "KneeLeft",   "AnkleLeft",  "FootLeft",     "HipRight",     "KneeRight",
    "AnkleRight",   "FootRight",     "Nose",       "EyeLeft",    "EarLeft",      "EyeRight",     "EarRight",
    "HandtipLeft",  "ThumbLeft",     "HandtipRight", "ThumbRight", "Count"};

template <size_t N>
std::string Named(const std::array<std::string_view, N>& names, int32_t v) {
  // The range check must come first, since the cast value can be any int32_t and would otherwise
  // index outside the table. A table given fewer than N names ends in empty entries, which also
  // fall through to the number. HandState 2 gives "Open", 9 gives "9".
  if (v >= 0 && static_cast<size_t>(v) < N && !names[static_cast<size_t>(v)].empty()) {
    return std::string(names[static_cast<size_t>(v)]);
  }
  return std::to_string(v);
}

}  // namespace

std::string ToString(JointType v) { return Named(kJointNames, static_cast<int32_t>(v)); }

std::string ToString(TrackingState v) {
  static constexpr std::array<std::string_view, 4> names = {"NotTracked", "Inferred", "Tracked", "HighConf"};
  return Named(names, static_cast<int32_t>(v));
}

std::string ToString(HandState v) {
  static constexpr std::array<std::string_view, 5> names = {"Unknown", "NotTracked", "Open", "Closed", "Lasso"};
  return Named(names, static_cast<int32_t>(v));
}

std::string ToString(DepthSensorPlatform v) {
  switch (v) {
    case DepthSensorPlatform::None: return "None";
    case DepthSensorPlatform::KinectV1: return "KinectV1";
    case DepthSensorPlatform::KinectV2: return "KinectV2";
    case DepthSensorPlatform::RealSense: return "RealSense";
    case DepthSensorPlatform::Kinect4Azure: return "Kinect4Azure";
    case DepthSensorPlatform::DummyK2: return "DummyK2";
    case DepthSensorPlatform::DummyK4A: return "DummyK4A";
    case DepthSensorPlatform::NetSensor: return "NetSensor";
  }
  // Reached by a value that matches no case: 5 gives "5".
  return std::to_string(static_cast<int32_t>(v));
}

std::string ToString(DeviceStreamingMode v) {
  static constexpr std::array<std::string_view, 3> names = {"Disabled", "ConnectedSensor", "PlayRecording"};
  return Named(names, static_cast<int32_t>(v));
}

std::string ToString(DistortionType v) {
  static constexpr std::array<std::string_view, 7> names = {
      "None", "ModifiedBrownConrady", "InverseBrownConrady", "Theta", "BrownConrady", "Polynomial3K", "Rational6KT"};
  return Named(names, static_cast<int32_t>(v));
}

}  // namespace orvane::KinectInterop
