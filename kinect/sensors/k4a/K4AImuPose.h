#pragma once
// Sensor tilt from the IMU: gyroscope and accelerometer samples through the Mahony filter,
// turned into the sensor's frame, with the yaw seen at the first rest fixed as zero.
#include <cstdint>
#include <optional>

#include "kinect/sensors/MahonyAHRS.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"

namespace orvane {

struct K4AImuSample {
  float temperature = 0.0f;
  Vector3 acc;                  // m/s^2
  uint64_t accTimestamp = 0;    // ticks of 100 ns
  Vector3 gyro;                 // rad/s
  uint64_t gyroTimestamp = 0;   // ticks of 100 ns
};

class K4AImuPose {
 public:
  // Shorter accelerometer vectors carry no direction: such samples are skipped.
  static constexpr float kMinAccLength = 1e-3f;

  // A fresh filter (sample period 0.6 ms, Kp 5) and the turns of the IMU into the sensor frame.
  void Reset(bool flipImuRotation);

  struct Pose {
    Quaternion rotation;
    uint64_t timestamp = 0;  // the accelerometer's
  };
  // Takes a sample; with `estimatePose` runs the filter and returns the new pose rotation.
  // The first sample with |acc.y| >= 1 switches the flip on (when off). Samples whose
  // accelerometer time does not advance are kept but not filtered.
  std::optional<Pose> ProcessSample(const K4AImuSample& sample, bool estimatePose);

  bool FlipImuRotation() const { return flipImuRotation; }
  bool HasFilter() const { return imuAhrs.has_value(); }
  bool YawAtStartSet() const { return imuYawAtStartSet; }
  Vector3 YawAtStart() const { return imuYawAtStart; }
  const std::optional<K4AImuSample>& CurrentSample() const { return curImuSample; }
  const std::optional<AHRS::MahonyAHRS>& Filter() const { return imuAhrs; }

 private:
  Quaternion FilterRotation() const;

  bool flipImuRotation = false;
  bool anySample = false;
  std::optional<K4AImuSample> lastImuSample, curImuSample;
  std::optional<AHRS::MahonyAHRS> imuAhrs;
  Quaternion imuTurnRot1 = Quaternion::identity, imuTurnRot2 = Quaternion::identity;
  Quaternion imuRotation = Quaternion::identity;
  Vector3 imuYawAtStart = Vector3::zero;
  Quaternion imuFixAtStart = Quaternion::identity;
  bool imuYawAtStartSet = false;
  bool filterAligned = false;  // the filter starts from the first accelerometer direction
};

}  // namespace orvane
