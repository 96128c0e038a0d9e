/*
 * Turns gyroscope rates into an attitude quaternion, using gravity and optionally the magnetic
 * field to correct drift. Each Update overload normalises its reference vectors, compares them
 * with the directions the current Quaternion predicts and passes the error to Integrate, which
 * corrects the rates and advances the attitude by one SamplePeriod. Quaternion and eInt carry over
 * between calls, so samples must come in time order and at that period. Nothing here locks.
 */
#include "kinect/sensors/MahonyAHRS.h"

#include <cmath>

namespace orvane::AHRS {

void MahonyAHRS::Integrate(float gx, float gy, float gz, float ex, float ey, float ez) {
  // With Ki at 0 the accumulated error is cleared, so raising Ki later starts from zero.
  if (Ki > 0.0f) {
    eInt[0] += ex;
    eInt[1] += ey;
    eInt[2] += ez;
  } else {
    eInt = {0.0f, 0.0f, 0.0f};
  }
  E2 = ex * ex + ey * ey + ez * ez;
  // The proportional part pulls towards the reference at once, the integral part cancels a
  // constant gyroscope bias.
  gx += Kp * ex + Ki * eInt[0];
  gy += Kp * ey + Ki * eInt[1];
  gz += Kp * ez + Ki * eInt[2];

  float q1 = Quaternion[0], q2 = Quaternion[1], q3 = Quaternion[2], q4 = Quaternion[3];
  // Each component uses the ones already updated before it (w first).
  const float pa = q2, pb = q3, pc = q4;
  q1 = q1 + (-q2 * gx - q3 * gy - q4 * gz) * (0.5f * SamplePeriod);
  q2 = pa + (q1 * gx + pb * gz - pc * gy) * (0.5f * SamplePeriod);
  q3 = pb + (q1 * gy - pa * gz + pc * gx) * (0.5f * SamplePeriod);
  q4 = pc + (q1 * gz + pa * gy - pb * gx) * (0.5f * SamplePeriod);

  const float norm = std::sqrt(q1 * q1 + q2 * q2 + q3 * q3 + q4 * q4);
  // Written as a negation so that NaN is refused as well as zero; the previous attitude then
  // stays.
  if (!(norm > 0.0f)) return;
  Quaternion = {q1 / norm, q2 / norm, q3 / norm, q4 / norm};
}

// At the identity attitude the predicted gravity is (0, 0, 1). A measured (0, 0, 9.81) gives no
// error, while (0, 1, 0) gives the error (1, 0, 0) and E2 becomes 1.
void MahonyAHRS::Update(float gx, float gy, float gz, float ax, float ay, float az) {
  const float q1 = Quaternion[0], q2 = Quaternion[1], q3 = Quaternion[2], q4 = Quaternion[3];
  const float norm = std::sqrt(ax * ax + ay * ay + az * az);
  if (!(norm > 0.0f)) return;
  ax /= norm, ay /= norm, az /= norm;

  // Estimated direction of gravity.
  const float vx = 2.0f * (q2 * q4 - q1 * q3);
  const float vy = 2.0f * (q1 * q2 + q3 * q4);
  const float vz = q1 * q1 - q2 * q2 - q3 * q3 + q4 * q4;
  // Error: cross product of measured and estimated gravity.
  Integrate(gx, gy, gz, ay * vz - az * vy, az * vx - ax * vz, ax * vy - ay * vx);
}

void MahonyAHRS::Update(float gx, float gy, float gz, float ax, float ay, float az, float mx, float my, float mz) {
  const float q1 = Quaternion[0], q2 = Quaternion[1], q3 = Quaternion[2], q4 = Quaternion[3];
  const float q1q1 = q1 * q1, q1q2 = q1 * q2, q1q3 = q1 * q3, q1q4 = q1 * q4, q2q2 = q2 * q2, q2q3 = q2 * q3,
              q2q4 = q2 * q4, q3q3 = q3 * q3, q3q4 = q3 * q4, q4q4 = q4 * q4;

  float norm = std::sqrt(ax * ax + ay * ay + az * az);
  if (!(norm > 0.0f)) return;
  ax /= norm, ay /= norm, az /= norm;
  norm = std::sqrt(mx * mx + my * my + mz * mz);
  if (!(norm > 0.0f)) return;
  mx /= norm, my /= norm, mz /= norm;

  // Reference direction of the earth's magnetic field.
  const float hx = 2.0f * mx * (0.5f - q3q3 - q4q4) + 2.0f * my * (q2q3 - q1q4) + 2.0f * mz * (q2q4 + q1q3);
  const float hy = 2.0f * mx * (q2q3 + q1q4) + 2.0f * my * (0.5f - q2q2 - q4q4) + 2.0f * mz * (q3q4 - q1q2);
  // Folds the horizontal field into one axis, so the magnetometer corrects heading without needing
  // the local declination.
  const float bx = std::sqrt(hx * hx + hy * hy);
  const float bz = 2.0f * mx * (q2q4 - q1q3) + 2.0f * my * (q3q4 + q1q2) + 2.0f * mz * (0.5f - q2q2 - q3q3);

  // Estimated directions of gravity and magnetic field.
  const float vx = 2.0f * (q2q4 - q1q3), vy = 2.0f * (q1q2 + q3q4), vz = q1q1 - q2q2 - q3q3 + q4q4;
  const float wx = 2.0f * bx * (0.5f - q3q3 - q4q4) + 2.0f * bz * (q2q4 - q1q3);
  const float wy = 2.0f * bx * (q2q3 - q1q4) + 2.0f * bz * (q1q2 + q3q4);
  const float wz = 2.0f * bx * (q1q3 + q2q4) + 2.0f * bz * (0.5f - q2q2 - q3q3);

  // Both cross products are summed, so gravity and field act with the same gain.
  Integrate(gx, gy, gz, (ay * vz - az * vy) + (my * wz - mz * wy), (az * vx - ax * vz) + (mz * wx - mx * wz),
            (ax * vy - ay * vx) + (mx * wy - my * wx));
}

}  // namespace orvane::AHRS
