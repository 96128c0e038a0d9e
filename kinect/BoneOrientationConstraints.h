#pragma once
// Anatomical limits on joint orientations, applied to tracked bodies in place.
#include <cstdint>
#include <string>
#include <vector>

#include "kinect/BodyData.h"
#include "kinect/KinectTypes.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"

namespace orvane {

class TextLabel;

class BoneOrientationConstraints {
 public:
  // Constraint type.
  enum class CT : int32_t { None = 0, LimA = 1, LimST = 2, LimH = 3 };

  struct AxisOrientationConstraint {
    CT consType = CT::None;
    Vector3 axis;          // in the parent's frame
    float angleMin = 0.0f;  // LimST: swing limit
    float angleMax = 0.0f;  // LimST: twist limit
  };

  struct BoneOrientationConstraint {
    int thisJoint = 0;  // JointType value
    std::vector<AxisOrientationConstraint> axisConstrainrs;  // applied in order
  };

  std::vector<BoneOrientationConstraint> jointConstraints;
  TextLabel* debugText = nullptr;
  int frameNum = 0;

  void AddDefaultConstraints();
  void AddBoneOrientationConstraint(int thisJoint, CT consType, const Vector3& axis, float angleMin, float angleMax);
  int FindBoneOrientationConstraint(int thisJoint) const;
  void SetDebugText(TextLabel* text) { debugText = text; }

  // Limits the joint orientations of one body. Throws std::invalid_argument on an
  // axis constraint of an unknown type.
  void Constrain(KinectInterop::BodyData& bodyData);

  static Vector3 LimitAngles(const Vector3& eulerAngles, const Vector3& axis, float limitMin, float limitMax);
  static Quaternion LimitSwing(const Quaternion& rotation, const Vector3& axis, float limit);
  static Quaternion LimitTwist(const Quaternion& rotation, const Vector3& axis, float limit);
  static Quaternion LimitHinge(const Quaternion& rotation, const Vector3& axis, float limitMin, float limitMax,
                               float lastAngle);
};

}  // namespace orvane
