/*
 * Keeps a list of limits per joint and applies them to a body's rotations in place. Constrain
 * turns each listed joint's rotation into one relative to its parent, passes it through that
 * joint's limits in order, and writes the result back in world terms. The parent's rotation is
 * read as it stands at that moment, so a parent corrected earlier in the list changes what its
 * children are measured against, and the order of adding matters.
 */
#include "kinect/BoneOrientationConstraints.h"

#include <cmath>
#include <stdexcept>

#include "kinect/KinectInterop.h"
#include "math/Mathf.h"

namespace orvane {

using namespace KinectInterop;

namespace {

// The dot of two unit quaternions is the cosine of half the angle between them, so this threshold
// treats rotations less than about 0.16 degrees apart as equal.
constexpr float kSameRotationDot = 0.999999f;

// n normalised; t made perpendicular to n and normalised.
void OrthoNormalize(Vector3& n, Vector3& t) {
  n = n.Normalized();
  t = (t - n * Vector3::Dot(t, n)).Normalized();
}

}  // namespace

void BoneOrientationConstraints::AddDefaultConstraints() {
  using J = JointType;
  // For LimST the two numbers are the swing and the twist limit, both counted from zero; for LimH
  // they are the signed ends of the hinge range.
  const CT ST = CT::LimST, H = CT::LimH;
  auto add = [this](J joint, CT type, const Vector3& axis, float lo, float hi) {
    AddBoneOrientationConstraint(static_cast<int>(joint), type, axis, lo, hi);
  };
  add(J::SpineNaval, ST, Vector3::up, 5.0f, 0.0f);
  add(J::SpineChest, ST, Vector3::up, 5.0f, 0.0f);
  add(J::Neck, ST, Vector3::up, 50.0f, 80.0f);
  // 180 switches off both halves of a swing-twist limit, so these entries leave the shoulder as
  // tracked.
  add(J::ShoulderLeft, ST, Vector3::left, 180.0f, 180.0f);
  add(J::ShoulderRight, ST, Vector3::right, 180.0f, 180.0f);
  add(J::ElbowLeft, ST, Vector3::left, 180.0f, 180.0f);
  add(J::ElbowRight, ST, Vector3::right, 180.0f, 180.0f);
  add(J::WristLeft, ST, Vector3::left, 60.0f, 40.0f);
  add(J::WristRight, ST, Vector3::right, 60.0f, 40.0f);
  // The hands turn about the same forward axis, so the left range is the right one with its signs
  // reversed.
  add(J::HandLeft, H, Vector3::forward, -80.0f, -5.0f);
  add(J::HandRight, H, Vector3::forward, 5.0f, 80.0f);
  add(J::HipLeft, ST, Vector3::down, 120.0f, 0.0f);
  add(J::HipRight, ST, Vector3::down, 120.0f, 0.0f);
  add(J::KneeLeft, H, Vector3::right, 0.0f, 150.0f);
  add(J::KneeRight, H, Vector3::right, 0.0f, 150.0f);
}

void BoneOrientationConstraints::AddBoneOrientationConstraint(int thisJoint, CT consType, const Vector3& axis,
                                                              float angleMin, float angleMax) {
  // A joint has one entry that collects its axis limits. Adding to a joint already listed appends
  // a further limit instead of replacing the old one, so adding the defaults twice stacks them.
  int index = FindBoneOrientationConstraint(thisJoint);
  if (index < 0) {
    jointConstraints.push_back(BoneOrientationConstraint{thisJoint, {}});
    index = static_cast<int>(jointConstraints.size()) - 1;
  }
  jointConstraints[index].axisConstrainrs.push_back(AxisOrientationConstraint{consType, axis, angleMin, angleMax});
}

int BoneOrientationConstraints::FindBoneOrientationConstraint(int thisJoint) const {
  for (size_t i = 0; i < jointConstraints.size(); ++i) {
    if (jointConstraints[i].thisJoint == thisJoint) return static_cast<int>(i);
  }
  return -1;
}

void BoneOrientationConstraints::Constrain(BodyData& bodyData) {
  ++frameNum;
  const int jointCount = static_cast<int>(JointType::Count);
  for (const BoneOrientationConstraint& entry : jointConstraints) {
    const int j = entry.thisJoint;
    if (j <= 0 || j >= jointCount) continue;  // the root has no parent to be relative to
    JointData& joint = bodyData.joint[j];
    const int p = static_cast<int>(KinectInterop::GetParentJoint(static_cast<JointType>(j)));
    const JointData& parent = bodyData.joint[p];

    // A rotation still at identity is left alone, whatever the parent's rotation is.
    if (Quaternion::Dot(joint.normalRotation, Quaternion::identity) > kSameRotationDot) continue;
    if (joint.trackingState == TrackingState::NotTracked || parent.trackingState == TrackingState::NotTracked) continue;

    // Undoes the parent's rotation so that limits are in the parent's frame; the multiplication by
    // the parent after the loop reverses this.
    Quaternion local = Quaternion::Inverse(parent.normalRotation) * joint.normalRotation;
    Vector3 euler = local.EulerAngles();
    bool changed = false;

    for (const AxisOrientationConstraint& c : entry.axisConstrainrs) {
      Quaternion candidate = local;
      switch (c.consType) {
        case CT::None:
          continue;
        case CT::LimA:
          // The limited angles are kept in euler, so a second LimA on another axis builds on the
          // first.
          euler = LimitAngles(euler, c.axis, c.angleMin, c.angleMax);
          candidate = Quaternion::Euler(euler);
          break;
        case CT::LimST:
          // Swing goes first: the twist is then measured about the bone direction that the swing
          // limit has settled.
          candidate = LimitTwist(LimitSwing(local, c.axis, c.angleMin), c.axis, c.angleMax);
          break;
        case CT::LimH:
          candidate = LimitHinge(local, c.axis, c.angleMin, c.angleMax, joint.lastAngle);
          break;
        default:
          // Joints handled before the throw keep their new rotations; the current one is not
          // written.
          throw std::invalid_argument("Undefined constraint type found: " +
                                      std::to_string(static_cast<int32_t>(c.consType)));
      }
      // Corrections too small to matter are dropped, which leaves a joint within its limits
      // exactly as it was tracked.
      if (Quaternion::Dot(candidate, local) <= kSameRotationDot) {
        local = candidate;
        changed = true;
      }
    }

    if (changed) {
      const Quaternion r = parent.normalRotation * local;
      joint.normalRotation = r;
      joint.mirroredRotation = MirrorRotation(r);
    }
  }
}

Vector3 BoneOrientationConstraints::LimitAngles(const Vector3& eulerAngles, const Vector3& axis, float limitMin,
                                                float limitMax) {
  // The first non-zero component picks the angle to limit, x before y before z; its sign and size
  // play no part.
  int component;
  if (axis.x != 0.0f) component = 0;
  else if (axis.y != 0.0f) component = 1;
  else if (axis.z != 0.0f) component = 2;
  else return eulerAngles;

  Vector3 result = eulerAngles;
  float angle = result[component];
  // Euler angles run from 0 to 360 while limits may be negative. With limits -5 to 30, 350 becomes
  // -10, is clamped to -5 and goes back as 355.
  if (angle > 180.0f) angle -= 360.0f;
  angle = Mathf::Clamp(angle, limitMin, limitMax);
  if (angle < 0.0f) angle += 360.0f;
  result[component] = angle;
  return result;
}

Quaternion BoneOrientationConstraints::LimitSwing(const Quaternion& rotation, const Vector3& axis, float limit) {
  if (limit >= 180.0f || rotation == Quaternion::identity) return rotation;
  // Only the direction of the bone axis is limited, not the turn about it. A bone swung 20 degrees
  // with a limit of 5 is turned back by 15; within the limit the correction is the identity.
  const Vector3 d = rotation * axis;
  const Quaternion swing = Quaternion::FromToRotation(axis, d);
  const Quaternion limited = Quaternion::RotateTowards(Quaternion::identity, swing, limit);
  return Quaternion::FromToRotation(d, limited * axis) * rotation;
}

Quaternion BoneOrientationConstraints::LimitTwist(const Quaternion& rotation, const Vector3& axis, float limit) {
  limit = Mathf::Clamp(limit, 0.0f, 180.0f);
  if (limit >= 180.0f) return rotation;

  // Cycling the components of a coordinate axis gives a vector perpendicular to it: up yields (1,
  // 0, 0). Comparing where the rotation takes it with where it would lie untwisted shows the
  // twist.
  const Vector3 o{axis.y, axis.z, axis.x};
  Vector3 n = rotation * axis;
  Vector3 t = o;
  OrthoNormalize(n, t);
  Vector3 r = rotation * o;
  OrthoNormalize(n, r);
  // r and t are both perpendicular to n, so the turn from r to t is about n. Taking it as an
  // angle about n keeps a half turn about the bone axis (a shortest rotation between opposite
  // vectors would pick an arbitrary axis and swing the bone).
  const float turn = std::atan2(Vector3::Dot(Vector3::Cross(r, t), n), Vector3::Dot(r, t)) * Mathf::Rad2Deg;
  const Quaternion fixed = Quaternion::AngleAxis(turn, n) * rotation;
  if (limit <= 0.0f) return fixed;
  // Starts from the rotation with its twist removed and gives back at most the limit: a twist of
  // 100 with a limit of 80 ends at 80.
  return Quaternion::RotateTowards(fixed, rotation, limit);
}

Quaternion BoneOrientationConstraints::LimitHinge(const Quaternion& rotation, const Vector3& axis, float limitMin,
                                                  float limitMax, float lastAngle) {
  if (limitMin == 0.0f && limitMax == 0.0f) return Quaternion::identity;

  // Bringing the axis back onto itself leaves a pure turn about the hinge; taking lastAngle off
  // then leaves the change since that reference.
  Quaternion h = Quaternion::FromToRotation(rotation * axis, axis) * rotation;
  h = h * Quaternion::Inverse(Quaternion::AngleAxis(lastAngle, axis));
  const float a = Quaternion::Angle(Quaternion::identity, h);

  const Vector3 side{axis.z, axis.x, axis.y};
  const Vector3 c = Vector3::Cross(side, axis);
  // Angle gives no sign, so the side vector decides it: c points to where a negative turn would
  // carry it.
  const float step = Vector3::Dot(h * side, c) > 0.0f ? -a : a;

  // For a knee limited to 0 to 150 with lastAngle 0, a turn of -20 ends at 0 and one of 170 at
  // 150.
  const float angle = Mathf::Clamp(lastAngle + step, limitMin, limitMax);
  return Quaternion::AngleAxis(angle, axis);
}

}  // namespace orvane
