/*
 * Converts joint rotations between the tracker's convention and rotations against the T-pose. Both
 * directions use the same rest frame per joint, one multiplying by its inverse and the other by
 * the frame itself, so they undo each other up to rounding. Joint numbers index the table
 * unchecked and must lie in 0 to kJointCount - 1.
 */
#include "platform/k4abt/JointConvention.h"

#include <array>

namespace orvane::k4abt {
namespace {

struct RestFrame {
  Vector3 turnEuler;
  Vector3 forward, up;  // of the look rotation
};

constexpr Vector3 kLeft{-1, 0, 0}, kDown{0, -1, 0}, kUp{0, 1, 0}, kBack{0, 0, -1}, kForward{0, 0, 1};

// Per tracker joint: the turn (Euler degrees) and the base look rotation.
const std::array<RestFrame, kJointCount>& RestFrames() {
  // Built once on first use and only read afterwards.
  static const std::array<RestFrame, kJointCount> frames = [] {
    // Joints not assigned below would keep zero vectors, which define no look rotation, so a new
    // joint needs an entry here.
    std::array<RestFrame, kJointCount> f{};
    const RestFrame spine{{0, 90, 90}, kLeft, kBack};
    const RestFrame armLeft{{180, 0, 180}, kDown, kBack};
    const RestFrame handLeft{{-90, 0, 180}, kDown, kBack};
    const RestFrame armRight{{0, 180, 0}, kUp, kForward};
    const RestFrame handRight{{-90, 0, 180}, kUp, kForward};
    const RestFrame legLeft{{0, 90, 90}, kLeft, kBack};
    const RestFrame legRight{{0, 90, -90}, kLeft, kForward};
    for (int j : {kPelvis, kSpineNavel, kSpineChest, kNeck, kHead, kNose, kEarRight}) f[j] = spine;
    for (int j : {kClavicleLeft, kShoulderLeft, kElbowLeft}) f[j] = armLeft;
    for (int j : {kWristLeft, kHandLeft, kHandtipLeft, kThumbLeft}) f[j] = handLeft;
    for (int j : {kClavicleRight, kShoulderRight, kElbowRight}) f[j] = armRight;
    for (int j : {kWristRight, kHandRight, kHandtipRight, kThumbRight}) f[j] = handRight;
    for (int j : {kHipLeft, kKneeLeft, kAnkleLeft}) f[j] = legLeft;
    f[kFootLeft] = {{90, 0, 0}, kLeft, kBack};
    for (int j : {kHipRight, kKneeRight, kAnkleRight}) f[j] = legRight;
    f[kFootRight] = {{90, 0, 180}, kLeft, kForward};
    f[kEyeLeft] = {{90, 0, 0}, kLeft, kBack};
    f[kEarLeft] = {{0, -90, -90}, kLeft, kBack};
    f[kEyeRight] = {{90, 0, 0}, kLeft, kBack};
    return f;
  }();
  return frames;
}

}  // namespace

Quaternion JointRestFrame(int trackerJoint) {
  const RestFrame& f = RestFrames()[trackerJoint];
  // The look rotation acts first and the turn second; swapping the factors gives a different
  // frame.
  return (Quaternion::Euler(f.turnEuler) * Quaternion::LookRotation(f.forward, f.up)).Normalized();
}

QuaternionWxyz TrackerOrientation(int trackerJoint, const Quaternion& normalRotation,
                                  const Quaternion& depthCameraRotation) {
  // With identity camera and normal rotations this is just the inverse of the rest frame, which
  // NormalRotation multiplies by the frame to get identity back.
  const Quaternion q = depthCameraRotation * normalRotation * Quaternion::Inverse(JointRestFrame(trackerJoint));
  return ToWxyz(q.Normalized());
}

Quaternion NormalRotation(int trackerJoint, const QuaternionWxyz& orientation, const Quaternion& depthCameraRotation) {
  // Each factor cancels its counterpart in TrackerOrientation from the outside in, so a change to
  // the order there must be mirrored here.
  return (Quaternion::Inverse(depthCameraRotation) * ToQuaternion(orientation) * JointRestFrame(trackerJoint))
      .Normalized();
}

}  // namespace orvane::k4abt
