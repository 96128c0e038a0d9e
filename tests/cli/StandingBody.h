#pragma once
// A tracked user standing with arms held out sideways, for the commands that drive garments.
#include <cstdint>

#include "kinect/BodyData.h"
#include "kinect/KinectInterop.h"

namespace orvane::clitest {

// Every joint tracked, the pelvis at `pelvis` (sensor space, metres), hips, legs and outstretched
// arms of the standard skeleton's proportions with the shoulders `shoulderHeight` above the
// pelvis; every rotation the identity.
inline KinectInterop::BodyData StandingBody(std::uint64_t id, const Vector3& pelvis, float shoulderHeight) {
  using KinectInterop::JointType;
  KinectInterop::BodyData body(KinectInterop::kJointCount);
  body.liTrackingID = id;
  body.bIsTracked = true;
  for (auto& j : body.joint) {
    j.trackingState = KinectInterop::TrackingState::Tracked;
    j.kinectPos = pelvis;
  }
  auto at = [&](JointType joint, const Vector3& offset) { body.joint[static_cast<int>(joint)].kinectPos = pelvis + offset; };
  for (float s : {-1.0f, 1.0f}) {
    const bool left = s < 0;
    at(left ? JointType::HipLeft : JointType::HipRight, {s * 0.09f, 0, 0});
    at(left ? JointType::KneeLeft : JointType::KneeRight, {s * 0.09f, -0.42f, 0});
    at(left ? JointType::AnkleLeft : JointType::AnkleRight, {s * 0.09f, -0.82f, 0});
    at(left ? JointType::ShoulderLeft : JointType::ShoulderRight, {s * 0.18f, shoulderHeight, 0});
    at(left ? JointType::ElbowLeft : JointType::ElbowRight, {s * 0.46f, shoulderHeight, 0});
    at(left ? JointType::WristLeft : JointType::WristRight, {s * 0.71f, shoulderHeight, 0});
  }
  return body;
}

}  // namespace orvane::clitest
