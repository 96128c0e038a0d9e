#include "kinect/sensors/k4a/K4AImuPose.h"

#include <cmath>

#include "math/Mathf.h"

namespace orvane {

void K4AImuPose::Reset(bool flip) {
  flipImuRotation = flip;
  imuAhrs.emplace(0.0006f, 5.0f);
  imuTurnRot1 = Quaternion::Euler(0.0f, 90.0f, 90.0f);
  imuTurnRot2 = Quaternion::Euler(90.0f, flipImuRotation ? -90.0f : 90.0f, 0.0f);
  imuRotation = Quaternion::identity;
  imuYawAtStart = Vector3::zero;
  imuFixAtStart = Quaternion::identity;
  imuYawAtStartSet = false;
  filterAligned = false;
}

namespace {

// The filter attitude whose estimated gravity is the accelerometer direction `a` (the shortest
// turn from the filter's reference): from its default, a device whose accelerometer points the
// other way would give the filter no error at all and stay upside down for good.
std::array<float, 4> AttitudeFromAccelerometer(const Vector3& acc) {
  const Vector3 u = acc.Normalized();
  if (u.z < -0.999999f) return {0.0f, 1.0f, 0.0f, 0.0f};  // half a turn about x
  const float w = 1.0f + u.z, x = u.y, y = -u.x;
  const float n = std::sqrt(w * w + x * x + y * y);
  return {w / n, x / n, y / n, 0.0f};
}

}  // namespace

Quaternion K4AImuPose::FilterRotation() const {
  const auto& q = imuAhrs->Quaternion;  // w, x, y, z
  return Quaternion(q[1], q[2], q[3], q[0]);
}

std::optional<K4AImuPose::Pose> K4AImuPose::ProcessSample(const K4AImuSample& sample, bool estimatePose) {
  if (!(sample.acc.Magnitude() >= kMinAccLength)) return std::nullopt;
  lastImuSample = curImuSample;
  curImuSample = sample;

  if (!anySample && !flipImuRotation && std::fabs(sample.acc.y) >= 1.0f) {
    flipImuRotation = true;
    imuTurnRot2 = Quaternion::Euler(90.0f, -90.0f, 0.0f);
  }
  anySample = true;

  if (estimatePose && imuAhrs && !filterAligned) {
    imuAhrs->Quaternion = AttitudeFromAccelerometer(sample.acc);
    imuRotation = FilterRotation();
    filterAligned = true;
  }
  if (!estimatePose || !lastImuSample || !imuAhrs) return std::nullopt;
  // Time must move forward: an older or repeated time gives no sample period.
  if (sample.accTimestamp <= lastImuSample->accTimestamp) return std::nullopt;

  const float prevRotZ = imuRotation.EulerAngles().z;
  const auto prevQuat = imuAhrs->Quaternion;
  imuAhrs->SamplePeriod = static_cast<float>((sample.accTimestamp - lastImuSample->accTimestamp) / 10) * 1e-6f;
  imuAhrs->Update(sample.gyro.x, sample.gyro.y, sample.gyro.z, sample.acc.x, sample.acc.y, sample.acc.z);

  imuRotation = FilterRotation();
  Quaternion r = imuTurnRot2 * imuRotation * imuTurnRot1;
  if (imuAhrs->E2 < 0.0001f && std::fabs(Mathf::DeltaAngle(prevRotZ, imuRotation.EulerAngles().z)) <= 0.1f) {
    // At rest: the update is undone.
    imuAhrs->Quaternion = prevQuat;
    imuRotation = FilterRotation();
    r = imuTurnRot2 * imuRotation * imuTurnRot1;
    if (!imuYawAtStartSet) {
      imuYawAtStart = Vector3(0.0f, r.EulerAngles().y, 0.0f);
      imuFixAtStart = Quaternion::Inverse(Quaternion::Euler(imuYawAtStart));
      imuYawAtStartSet = true;
    }
  }
  if (imuYawAtStartSet) r = imuFixAtStart * r;
  return Pose{r, sample.accTimestamp};
}

}  // namespace orvane
