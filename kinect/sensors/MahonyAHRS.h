#pragma once
// Attitude from gyroscope and accelerometer (optionally magnetometer): the Mahony
// complementary filter in its quaternion form, plus the squared error of the last update.
#include <array>

namespace orvane::AHRS {

class MahonyAHRS {
 public:
  explicit MahonyAHRS(float samplePeriod) : MahonyAHRS(samplePeriod, 1.0f, 0.0f) {}
  MahonyAHRS(float samplePeriod, float kp) : MahonyAHRS(samplePeriod, kp, 0.0f) {}
  MahonyAHRS(float samplePeriod, float kp, float ki) : SamplePeriod(samplePeriod), Kp(kp), Ki(ki) {}

  float SamplePeriod;
  float Kp;
  float Ki;
  std::array<float, 4> Quaternion{1.0f, 0.0f, 0.0f, 0.0f};  // w, x, y, z
  std::array<float, 3> eInt{0.0f, 0.0f, 0.0f};
  float E2 = 0.0f;  // squared length of the last update's error vector

  // Gyroscope in rad/s, accelerometer in any unit; nothing happens for a zero accelerometer.
  void Update(float gx, float gy, float gz, float ax, float ay, float az);
  // With magnetometer; nothing happens for a zero accelerometer or magnetometer.
  void Update(float gx, float gy, float gz, float ax, float ay, float az, float mx, float my, float mz);

 private:
  void Integrate(float gx, float gy, float gz, float ex, float ey, float ez);
};

}  // namespace orvane::AHRS
