/*
 * Relates body joints to each other through a constant table indexed by the joint's numeric value,
 * and supplies the rotation and memory helpers that work beside it. The parent column drives
 * CalcBodyJointDirs, which turns joint positions into bone vectors. Averaging needs a fixed order:
 * start from a zero sum, pass each rotation to SumUpQuaternions with the same first rotation, then
 * give the sum and the count to AverageQuaternions. No state is kept between calls, so results
 * depend on the arguments alone.
 */
#include "kinect/KinectInterop.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace orvane::KinectInterop {
namespace {

using J = JointType;

// Chain ends refer to themselves instead of using a sentinel: Pelvis is its own parent, and Head,
// Nose, the feet and the thumbs are their own next. Code that walks the table must therefore stop
// when a lookup returns its input.
struct JointRelations {
  J parent, next, mirror;
};

// Row order must follow the numeric values of JointType, because lookups index by them. Each
// parent except that of Pelvis sits in an earlier row than its child, and CalcBodyJointDirs relies
// on this for short joint lists.
constexpr std::array<JointRelations, kJointCount> kJointTable = {{
    {J::Pelvis, J::SpineNaval, J::Pelvis},                 // Pelvis
    {J::Pelvis, J::SpineChest, J::SpineNaval},             // SpineNaval
    {J::SpineNaval, J::Neck, J::SpineChest},               // SpineChest
    {J::SpineChest, J::Head, J::Neck},                     // Neck
    {J::Neck, J::Head, J::Head},                           // Head
    {J::SpineChest, J::ShoulderLeft, J::ClavicleRight},    // ClavicleLeft
    {J::ClavicleLeft, J::ElbowLeft, J::ShoulderRight},     // ShoulderLeft
    {J::ShoulderLeft, J::WristLeft, J::ElbowRight},        // ElbowLeft
    {J::ElbowLeft, J::HandLeft, J::WristRight},            // WristLeft
    {J::WristLeft, J::HandtipLeft, J::HandRight},          // HandLeft
    {J::SpineChest, J::ShoulderRight, J::ClavicleLeft},    // ClavicleRight
    {J::ClavicleRight, J::ElbowRight, J::ShoulderLeft},    // ShoulderRight
    {J::ShoulderRight, J::WristRight, J::ElbowLeft},       // ElbowRight
    {J::ElbowRight, J::HandRight, J::WristLeft},           // WristRight
    {J::WristRight, J::HandtipRight, J::HandLeft},         // HandRight
    {J::Pelvis, J::KneeLeft, J::HipRight},                 // HipLeft
    {J::HipLeft, J::AnkleLeft, J::KneeRight},              // KneeLeft
    {J::KneeLeft, J::FootLeft, J::AnkleRight},             // AnkleLeft
    {J::AnkleLeft, J::FootLeft, J::FootRight},             // FootLeft
    {J::Pelvis, J::KneeRight, J::HipLeft},                 // HipRight
    {J::HipRight, J::AnkleRight, J::KneeLeft},             // KneeRight
    {J::KneeRight, J::FootRight, J::AnkleLeft},            // AnkleRight
    {J::AnkleRight, J::FootRight, J::FootLeft},            // FootRight
    {J::Head, J::Nose, J::Nose},                           // Nose
    {J::Nose, J::EarLeft, J::EyeRight},                    // EyeLeft
    {J::EyeLeft, J::EarLeft, J::EarRight},                 // EarLeft
    {J::Nose, J::EarRight, J::EyeLeft},                    // EyeRight
    {J::EyeRight, J::EarRight, J::EarLeft},                // EarRight
    {J::HandLeft, J::HandtipLeft, J::HandtipRight},        // HandtipLeft
    {J::WristLeft, J::ThumbLeft, J::ThumbRight},           // ThumbLeft
    {J::HandRight, J::HandtipRight, J::HandtipLeft},       // HandtipRight
    {J::WristRight, J::ThumbRight, J::ThumbLeft},          // ThumbRight
}};

// Tests both ends of the range, since an enum class variable can hold a value with no row, and
// indexing the array with it would be undefined.
bool IsJoint(J joint) {
  const int i = static_cast<int>(joint);
  return i >= 0 && i < kJointCount;
}

}  // namespace

JointType GetParentJoint(JointType joint) {
  return IsJoint(joint) ? kJointTable[static_cast<size_t>(joint)].parent : joint;
}

JointType GetNextJoint(JointType joint) {
  return IsJoint(joint) ? kJointTable[static_cast<size_t>(joint)].next : joint;
}

JointType GetMirrorJoint(JointType joint) {
  return IsJoint(joint) ? kJointTable[static_cast<size_t>(joint)].mirror : joint;
}

// Reads positions and writes directions, so it must run after the positions are final.
void CalcBodyJointDirs(BodyData& body) {
  if (!body.bIsTracked || body.joint.empty()) return;
  body.joint[0].direction = Vector3::zero;
  // A body may hold fewer joints than the table. Cutting the loop here is enough for the parents
  // too, as their indexes are lower than the child's.
  const int count = std::min<int>(kJointCount, static_cast<int>(body.joint.size()));
  for (int j = 1; j < count; ++j) {
    JointData& jd = body.joint[static_cast<size_t>(j)];
    const int parent = static_cast<int>(kJointTable[static_cast<size_t>(j)].parent);
    const JointData& pd = body.joint[static_cast<size_t>(parent)];
    if (jd.trackingState != TrackingState::NotTracked && pd.trackingState != TrackingState::NotTracked) {
      // The vector is not normalised: a parent at (0, 1, 2) and a joint at (0, 1.5, 2) give (0,
      // 0.5, 0), whose length is the bone length.
      jd.direction = jd.position - pd.position;
    }
  }
}

// Keeping x while negating y and z reflects the rotation across the plane x = 0; angles (10, 30,
// 5) become (10, -30, -5).
Quaternion MirrorRotation(const Quaternion& normalRotation) {
  const Vector3 e = normalRotation.EulerAngles();
  return Quaternion::Euler(e.x, -e.y, -e.z);
}

// A quaternion and its negation describe the same rotation, so the sign of the dot product tells
// whether two of them use the same one of the two forms.
bool AreQuaternionsClose(const Quaternion& q1, const Quaternion& q2) { return Quaternion::Dot(q1, q2) >= 0.0f; }

Quaternion InverseSignQuaternion(const Quaternion& q) { return {-q.x, -q.y, -q.z, -q.w}; }

void SumUpQuaternions(Vector4& cumulative, const Quaternion& newRotation, const Quaternion& firstRotation) {
  // Without the sign change equal rotations could cancel: (0, 0, 0, 1) plus (0, 0, 0, -1) sums to
  // zero, whereas flipping the second gives w = 2.
  const Quaternion q = AreQuaternionsClose(newRotation, firstRotation) ? newRotation : InverseSignQuaternion(newRotation);
  cumulative.x += q.x;
  cumulative.y += q.y;
  cumulative.z += q.z;
  cumulative.w += q.w;
}

Quaternion AverageQuaternions(const Vector4& cumulative, int addAmount) {
  if (addAmount < 1) return Quaternion::identity;
  const float inv = 1.0f / static_cast<float>(addAmount);
  return NormalizeQuaternion(cumulative.x * inv, cumulative.y * inv, cumulative.z * inv, cumulative.w * inv);
}

Quaternion NormalizeQuaternion(float x, float y, float z, float w) {
  const float length = std::sqrt(x * x + y * y + z * z + w * w);
  // Written as a negated comparison so that NaN, for which every ordering test is false, also ends
  // in identity. The second test catches squares that overflow to infinity.
  if (!(length > 0.0f) || !std::isfinite(length)) return Quaternion::identity;
  const float inv = 1.0f / length;
  return {x * inv, y * inv, z * inv, w * inv};
}

void CopyBytes(const void* srcPtr, void* dstPtr, int64_t byteCount) {
  if (srcPtr == nullptr) throw std::invalid_argument("srcPtr should not be null.");
  if (dstPtr == nullptr) throw std::invalid_argument("dstPtr should not be null.");
  // Checked before the cast to size_t, where a negative count would become a huge one. Zero throws
  // here, while the array forms accept empty arrays.
  if (byteCount <= 0) {
    throw std::invalid_argument("byteCount (" + std::to_string(byteCount) + ") should be a positive number.");
  }
  // memcpy requires that the two ranges do not overlap.
  std::memcpy(dstPtr, srcPtr, static_cast<size_t>(byteCount));
}

}  // namespace orvane::KinectInterop
