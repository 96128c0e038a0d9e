/*
 * Supplies the neutral standing body that gesture scripts start from, with y up, the body's left
 * side at negative x and the whole figure two units along z.
 */
#include "gestures_harness.h"

namespace orvane::gesturetest {

Pose Pose::Standing() {
  Pose s;
  // Takes only x and y, since the figure is flat in depth apart from the feet.
  auto set = [&s](JT j, float x, float y) { s[j] = {x, y, 2.0f}; };
  set(JT::Pelvis, 0.0f, 1.0f);
  set(JT::SpineNaval, 0.0f, 1.15f);
  set(JT::SpineChest, 0.0f, 1.3f);
  set(JT::Neck, 0.0f, 1.5f);
  set(JT::Head, 0.0f, 1.65f);
  set(JT::Nose, 0.0f, 1.65f);
  set(JT::EyeLeft, -0.03f, 1.68f);
  set(JT::EyeRight, 0.03f, 1.68f);
  set(JT::EarLeft, -0.07f, 1.66f);
  set(JT::EarRight, 0.07f, 1.66f);
  set(JT::ClavicleLeft, -0.05f, 1.45f);
  set(JT::ClavicleRight, 0.05f, 1.45f);
  set(JT::ShoulderLeft, -0.2f, 1.45f);
  set(JT::ShoulderRight, 0.2f, 1.45f);
  set(JT::ElbowLeft, -0.25f, 1.2f);
  set(JT::ElbowRight, 0.25f, 1.2f);
  set(JT::WristLeft, -0.25f, 1.0f);
  set(JT::WristRight, 0.25f, 1.0f);
  set(JT::HandLeft, -0.25f, 0.95f);
  set(JT::HandRight, 0.25f, 0.95f);
  set(JT::HandtipLeft, -0.25f, 0.88f);
  set(JT::HandtipRight, 0.25f, 0.88f);
  set(JT::ThumbLeft, -0.22f, 0.95f);
  set(JT::ThumbRight, 0.22f, 0.95f);
  set(JT::HipLeft, -0.1f, 0.95f);
  set(JT::HipRight, 0.1f, 0.95f);
  set(JT::KneeLeft, -0.1f, 0.5f);
  set(JT::KneeRight, 0.1f, 0.5f);
  set(JT::AnkleLeft, -0.1f, 0.1f);
  set(JT::AnkleRight, 0.1f, 0.1f);
  set(JT::FootLeft, -0.1f, 0.05f);
  set(JT::FootRight, 0.1f, 0.05f);
  for (auto& v : s.p) v.z = 2.0f;
  // Puts the feet 0.1 nearer than the body, at 1.9 instead of 2.0. This has to follow the loop
  // above, which would otherwise overwrite it.
  s[JT::FootLeft].z = s[JT::FootRight].z = 1.9f;
  return s;
}

}  // namespace orvane::gesturetest
