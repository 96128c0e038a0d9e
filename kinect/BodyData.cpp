/*
 * Builds, copies and blends the joint and body records. BodyData::CopyTo hands every joint to
 * JointData::CopyTo, so a target that is reused frame after frame keeps its own lastAngle values
 * while everything else in the joint is overwritten.
 */
#include "kinect/BodyData.h"

namespace orvane::KinectInterop {

void JointData::CopyTo(JointData& target) const {
  const float keptAngle = target.lastAngle;
  target = *this;
  target.lastAngle = keptAngle;
}

void JointData::AverageTo(JointData& target) const {
  target.orientation = Quaternion::Slerp(orientation, target.orientation, 0.5f);
  target.normalRotation = Quaternion::Slerp(normalRotation, target.normalRotation, 0.5f);
  target.mirroredRotation = Quaternion::Slerp(mirroredRotation, target.mirroredRotation, 0.5f);
}

BodyData::BodyData(int jointCount) {
  joint.resize(jointCount > 0 ? static_cast<size_t>(jointCount) : 0);
  // The index is the joint type, so lookups by JointType need no search.
  for (size_t i = 0; i < joint.size(); ++i) joint[i].jointType = static_cast<JointType>(i);
}

std::string BodyData::ToString() const {
  return "Body" + std::to_string(iBodyIndex) + ": " + std::to_string(liTrackingID);
}

void BodyData::CopyTo(BodyData& target) const {
  target.liTrackingID = liTrackingID;
  target.iBodyIndex = iBodyIndex;
  target.bIsTracked = bIsTracked;
  target.kinectPos = kinectPos;
  target.position = position;
  target.orientation = orientation;
  target.normalRotation = normalRotation;
  target.mirroredRotation = mirroredRotation;
  target.sensorIndex = sensorIndex;
  target.leftHandState = leftHandState;
  target.rightHandState = rightHandState;
  // A different joint count replaces the array, which also drops the target's kept angles: new
  // joints start with lastAngle 0.
  if (target.joint.size() != joint.size()) target.joint = std::vector<JointData>(joint.size());
  for (size_t i = 0; i < joint.size(); ++i) joint[i].CopyTo(target.joint[i]);
}

}  // namespace orvane::KinectInterop
