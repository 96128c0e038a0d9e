#pragma once
// Scalar helpers with the engine's conventions (angles in degrees unless named otherwise).
#include <algorithm>
#include <cmath>

namespace orvane::Mathf {

inline constexpr float PI = 3.14159265358979323846f;
inline constexpr float Deg2Rad = PI / 180.0f;
inline constexpr float Rad2Deg = 180.0f / PI;
inline constexpr float Epsilon = 1.0e-6f;

inline float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline float Clamp01(float v) { return Clamp(v, 0.0f, 1.0f); }
inline float LerpUnclamped(float a, float b, float t) { return a + (b - a) * t; }
inline float Lerp(float a, float b, float t) { return LerpUnclamped(a, b, Clamp01(t)); }
inline float InverseLerp(float a, float b, float v) { return a != b ? Clamp01((v - a) / (b - a)) : 0.0f; }
inline float Sign(float v) { return v >= 0.0f ? 1.0f : -1.0f; }

// True when a and b differ by less than a tiny relative tolerance.
inline bool Approximately(float a, float b) {
  return std::fabs(b - a) < std::max(1.0e-6f * std::max(std::fabs(a), std::fabs(b)), Epsilon * 8.0f);
}

// Wraps t into [0, length).
inline float Repeat(float t, float length) {
  float r = t - std::floor(t / length) * length;
  return r >= length ? 0.0f : r;
}

// Shortest difference between two angles, in (-180, 180].
inline float DeltaAngle(float current, float target) {
  float delta = Repeat(target - current, 360.0f);
  return delta > 180.0f ? delta - 360.0f : delta;
}

inline float MoveTowards(float current, float target, float maxDelta) {
  if (std::fabs(target - current) <= maxDelta) return target;
  return current + Sign(target - current) * maxDelta;
}

}  // namespace orvane::Mathf
