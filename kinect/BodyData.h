#pragma once
// Per-joint and per-body records of the body-tracking core.
#include <cstdint>
#include <string>
#include <vector>

#include "kinect/KinectTypes.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"

namespace orvane::KinectInterop {

struct JointData {
  JointType jointType = JointType::Pelvis;
  TrackingState trackingState = TrackingState::NotTracked;
  Vector3 kinectPos;  // sensor space, metres
  Vector3 position;   // world space, metres
  Quaternion orientation;
  Vector3 direction;  // from the parent joint's position; zero for Pelvis
  Quaternion normalRotation;
  Quaternion mirroredRotation;
  float lastAngle = 0.0f;  // hinge reference angle of the bone constraints, degrees

  // Name of the joint type, e.g. "Pelvis".
  std::string ToString() const { return KinectInterop::ToString(jointType); }
  // Copies every field except lastAngle.
  void CopyTo(JointData& target) const;
  // Sets the target's three rotations halfway (slerp 0.5) from this joint's to the target's.
  void AverageTo(JointData& target) const;
};

// Body records are plain values: assignment copies the joint array, moving hands it over.
// Body lists grow but never shrink; only their first trackedBodiesCount entries count.
struct BodyData {
  uint64_t liTrackingID = 0;  // 0: the entry holds no body
  int32_t iBodyIndex = 0;
  bool bIsTracked = false;
  Vector3 kinectPos;
  Vector3 position;  // equals the Pelvis joint's position
  Quaternion orientation;
  std::vector<JointData> joint;  // indexed by JointType
  Quaternion normalRotation;
  Quaternion mirroredRotation;
  int32_t sensorIndex = 0;
  HandState leftHandState = HandState::NotTracked;
  HandState rightHandState = HandState::NotTracked;

  // A body with kJointCount joints.
  BodyData() : BodyData(kJointCount) {}
  // An empty body whose joint i has type i, NotTracked, zero vectors and identity rotations.
  explicit BodyData(int jointCount);

  // "Body" + body index + ": " + tracking id.
  std::string ToString() const;
  // Copies scalars and body rotations; reallocates the target's joints only when their count
  // differs, and copies every joint with JointData::CopyTo (target joints keep lastAngle).
  void CopyTo(BodyData& target) const;
};

}  // namespace orvane::KinectInterop
