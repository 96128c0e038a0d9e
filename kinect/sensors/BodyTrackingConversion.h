#pragma once
// Conversion of body tracker skeletons (32 joints in the tracker's order, millimetres in the
// depth camera, absolute orientations) into body records: the joint tables, the per-joint
// conversion, hand states, the extrapolated hands and the joint rotations.
#include <array>
#include <cstdint>
#include <vector>

#include "kinect/BodyData.h"
#include "math/Matrix4x4.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"

namespace orvane::BodyTracking {

constexpr int kSdkJointCount = 32;

// One joint as the tracker reports it.
struct SdkJoint {
  float position[3] = {0, 0, 0};        // millimetres, depth camera space
  float orientation[4] = {1, 0, 0, 0};  // w, x, y, z
  int confidence = 0;                   // 0 none, 1 low, 2 medium, 3 high
};
using SdkSkeleton = std::array<SdkJoint, kSdkJointCount>;

// Tracker joint index -> JointType.
extern const std::array<KinectInterop::JointType, kSdkJointCount> BtJoint2JointType;
// Tracker confidence -> TrackingState: 0 Inferred, 1 NotTracked, 2 Tracked, 3 HighConf; any other
// value NotTracked.
KinectInterop::TrackingState BtConf2TrackingState(int confidence);
// The elbow of the arm of a wrist, hand, hand tip or thumb; JointType::Count for other joints.
KinectInterop::JointType Hand2ElbowJoint(KinectInterop::JointType joint);
// The base look rotation and the turn of the joint's axes, per JointType.
Quaternion JointBaseOrient(KinectInterop::JointType joint);
Quaternion JointTurnCS(KinectInterop::JointType joint);

// What the conversion of one body frame needs of the sensor.
struct FrameConstants {
  Matrix4x4 sensorToWorld = Matrix4x4::identity;
  Quaternion sensorRotation = Quaternion::identity;  // inverted, not Z-flipped
  Vector3 spaceScale = Vector3::one;                 // the sensor space scale
  bool ignoreZCoordinates = false;
};

// The body record's time of a frame: its time plus the body count, so that two frames with the
// same time but different body counts never compare equal.
inline uint64_t BodyFrameTimestamp(uint64_t frameTime, uint32_t bodyCount) { return frameTime + bodyCount; }

// Fills the joints of `body` from the skeleton (tracking state, kinectPos, position,
// orientation, and the body's pelvis values); the other joint fields keep their values.
void ConvertSkeleton(const SdkSkeleton& skeleton, const FrameConstants& constants, KinectInterop::BodyData& body);
// Hand states from the angle between wrist and hand tip (the normal rotations of the record).
void CalcBodyHandStates(KinectInterop::BodyData& body);
// Untracked hands extrapolated from wrist and elbow; inferred hands reported as tracked.
void CalcBodySpecialJoints(KinectInterop::BodyData& body);
// normalRotation and mirroredRotation of every joint that is not NotTracked.
void CalcBodyJointOrients(KinectInterop::BodyData& body);

// One body of a tracker frame.
struct SdkBody {
  uint32_t id = 0;
  SdkSkeleton skeleton;
  bool skeletonRead = true;  // false: the tracker could not give its skeleton (not a tracked body)
};

// The three overridable steps after the joints of a body are converted.
class BodySteps {
 public:
  virtual ~BodySteps() = default;
  virtual void HandStates(KinectInterop::BodyData& body) { CalcBodyHandStates(body); }
  virtual void SpecialJoints(KinectInterop::BodyData& body) { CalcBodySpecialJoints(body); }
  virtual void JointOrients(KinectInterop::BodyData& body) { CalcBodyJointOrients(body); }
};

// Converts the bodies of a frame into the first entries of `bodies` (grown to fit, never
// shrunk): each starts from the entry's previous record, gets id, index and joints, then hand
// states, special joints, joint directions and rotations. Returns the number converted.
uint32_t ConvertBodies(const std::vector<SdkBody>& frame, const FrameConstants& constants,
                       std::vector<KinectInterop::BodyData>& bodies, BodySteps* steps = nullptr);

}  // namespace orvane::BodyTracking
