#pragma once
// Enumerations and constants shared by every producer and consumer of bodies.
#include <cstdint>
#include <string>

namespace orvane::KinectInterop {

// The 32 tracked joints, then the sentinel Count.
enum class JointType : int32_t {
  Pelvis = 0,
  SpineNaval = 1,
  SpineChest = 2,
  Neck = 3,
  Head = 4,
  ClavicleLeft = 5,
  ShoulderLeft = 6,
  ElbowLeft = 7,
  WristLeft = 8,
  HandLeft = 9,
  ClavicleRight = 10,
  ShoulderRight = 11,
  ElbowRight = 12,
  WristRight = 13,
  HandRight = 14,
  HipLeft = 15,
  KneeLeft = 16,
  AnkleLeft = 17,
  FootLeft = 18,
  HipRight = 19,
  KneeRight = 20,
  AnkleRight = 21,
  FootRight = 22,
  Nose = 23,
  EyeLeft = 24,
  EarLeft = 25,
  EyeRight = 26,
  EarRight = 27,
  HandtipLeft = 28,
  ThumbLeft = 29,
  HandtipRight = 30,
  ThumbRight = 31,
  Count = 32
};

// Joint loops of the body-tracking core always run over this many joints.
inline constexpr int kJointCount = static_cast<int>(JointType::Count);

// A joint handed to a query as JointType or as its number. Any number is accepted; a query
// gives its neutral value for one outside 0..31.
struct JointIndex {
  int value = 0;
  constexpr JointIndex(int joint) : value(joint) {}  // NOLINT: converts on purpose
  constexpr JointIndex(JointType joint) : value(static_cast<int>(joint)) {}  // NOLINT
  constexpr bool IsValid() const { return value >= 0 && value < kJointCount; }
  constexpr JointType Type() const { return static_cast<JointType>(value); }
};

// Ordered: a joint counts as tracked when its state is above NotTracked.
enum class TrackingState : int32_t { NotTracked = 0, Inferred = 1, Tracked = 2, HighConf = 3 };

enum class HandState : int32_t { Unknown = 0, NotTracked = 1, Open = 2, Closed = 3, Lasso = 4 };

// Frame streams a sensor is asked to open (flag set; there is no flag 4).
enum class FrameSource : uint32_t {
  TypeNone = 0,
  TypeColor = 1,
  TypeInfrared = 2,
  TypeDepth = 8,
  TypeBodyIndex = 16,
  TypeBody = 32,
  TypeAudio = 64,
  TypePose = 128,
  TypeAll = 255
};

constexpr FrameSource operator|(FrameSource a, FrameSource b) {
  return static_cast<FrameSource>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}
constexpr FrameSource operator&(FrameSource a, FrameSource b) {
  return static_cast<FrameSource>(static_cast<uint32_t>(a) & static_cast<uint32_t>(b));
}
constexpr FrameSource operator~(FrameSource a) { return static_cast<FrameSource>(~static_cast<uint32_t>(a)); }
constexpr FrameSource& operator|=(FrameSource& a, FrameSource b) { return a = a | b; }
constexpr FrameSource& operator&=(FrameSource& a, FrameSource b) { return a = a & b; }
// True when every flag of `flag` is set in `flags` (and `flag` is not TypeNone).
constexpr bool HasFlag(FrameSource flags, FrameSource flag) {
  return flag != FrameSource::TypeNone && (flags & flag) == flag;
}

enum class DepthSensorPlatform : int32_t {
  None = 0,
  KinectV1 = 1,
  KinectV2 = 2,
  RealSense = 3,
  Kinect4Azure = 4,
  DummyK2 = 102,
  DummyK4A = 104,
  NetSensor = 110
};

enum class DeviceStreamingMode : int32_t { Disabled = 0, ConnectedSensor = 1, PlayRecording = 2 };

enum class DistortionType : int32_t {
  None = 0,
  ModifiedBrownConrady = 1,
  InverseBrownConrady = 2,
  Theta = 3,
  BrownConrady = 4,
  Polynomial3K = 5,
  Rational6KT = 6
};

struct Constants {
  static constexpr int32_t MaxBodyCount = 100;
  static constexpr float MinTimeBetweenSameGestures = 0.0f;
  static constexpr float PoseCompleteDuration = 1.0f;
  static constexpr float ClickMaxDistance = 0.05f;
  static constexpr float ClickStayDuration = 2.0f;
};

// Member names ("Pelvis", "Kinect4Azure", ...); a value without a member gives its decimal number.
std::string ToString(JointType v);
std::string ToString(TrackingState v);
std::string ToString(HandState v);
std::string ToString(DepthSensorPlatform v);
std::string ToString(DeviceStreamingMode v);
std::string ToString(DistortionType v);

}  // namespace orvane::KinectInterop
