// Every built-in gesture performed by a scripted body, and the same gesture broken off or
// performed too slowly.
#include <gtest/gtest.h>

#include <cmath>

#include "gestures_harness.h"

using namespace orvane;
using namespace orvane::gesturetest;

namespace {

using G = GestureType;
using Script = std::function<void(float, Pose&)>;

// Runs from 0 at t0 to 1 at t1 and stays at the end values outside that span; t1 must be greater
// than t0. Ramp(0.45, 0.2, 0.7) is 0.25 / 0.5 = 0.5.
float Ramp(float t, float t0, float t1) { return std::clamp((t - t0) / (t1 - t0), 0.0f, 1.0f); }

// How the failing variant of a case departs from the performed script.
enum class Break {
  Release,  // back to the standing pose at `breakAt`
  Freeze,   // the pose of `breakAt` kept
};

// The table fills this struct by position, so adding or moving a field means changing each row.
struct Case {
  G gesture;
  Script perform;
  float runFor;
  // Performed: completes in [doneMin, doneMax], or, for continuous gestures (doneMin < 0),
  // reports progress `progress` without completing.
  float doneMin, doneMax;
  // Read only for continuous gestures; the rows that complete carry a 1 here that is not checked.
  float progress;
  Break breakMode;
  // Has to lie after the gesture has started and before it would complete. Otherwise the broken
  // variant finds no Cancelled event, or finds a completion.
  float breakAt;
};

// GoogleTest finds this function through the namespace of Case, so it has to stay beside the
// struct. Without it, failure messages would show the raw bytes of the case.
void PrintTo(const Case& c, std::ostream* os) { *os << ToString(c.gesture); }

Pose& RightHandAt(Pose& p, float x, float y, float z = 2.0f) {
  p[JT::HandRight] = {x, y, z};
  return p;
}
Pose& LeftHandAt(Pose& p, float x, float y, float z = 2.0f) {
  p[JT::HandLeft] = {x, y, z};
  return p;
}

// The table is built on the first call and shared afterwards, so the coverage test and the
// parameterised suite work from the same rows.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {G::RaiseRightHand, [](float, Pose& p) { RightHandAt(p, 0.25f, 1.6f); }, 1.5f, 1.0f, 1.05f, 1, Break::Release,
       0.5f},
      {G::RaiseLeftHand, [](float, Pose& p) { LeftHandAt(p, -0.25f, 1.6f); }, 1.5f, 1.0f, 1.05f, 1, Break::Release,
       0.5f},
      {G::Psi,
       [](float, Pose& p) {
         RightHandAt(p, 0.3f, 1.7f);
         LeftHandAt(p, -0.3f, 1.7f);
       },
       1.5f, 1.0f, 1.05f, 1, Break::Release, 0.5f},
      {G::Tpose,
       [](float, Pose& p) {
         p[JT::ElbowRight] = {0.5f, 1.45f, 2.0f};
         p[JT::ElbowLeft] = {-0.5f, 1.45f, 2.0f};
         // The hands are 2 cm above and below the height of the elbows, so the case also shows
         // that the arms need not be perfectly level.
         RightHandAt(p, 0.75f, 1.47f);
         LeftHandAt(p, -0.75f, 1.43f);
       },
       1.5f, 1.0f, 1.05f, 1, Break::Release, 0.5f},
      {G::Stop, [](float, Pose& p) { RightHandAt(p, 0.55f, 1.0f); }, 1.5f, 1.0f, 1.05f, 1, Break::Release, 0.5f},
      {G::Wave,
       [](float t, Pose& p) {
         // The hand is out until 0.3 s, in until 0.6 s and then out again, so the last step is met
         // at 0.6 s. Frozen at 0.4 s it stays in at x = 0.1, and the last step never comes.
         const bool out = t < 0.3f || t >= 0.6f;
         RightHandAt(p, out ? 0.4f : 0.1f, 1.45f);
         p[JT::ElbowRight] = {0.25f, 1.2f, 2.0f};
       },
       1.0f, 0.6f, 0.65f, 1, Break::Freeze, 0.4f},
      {G::SwipeLeft, [](float t, Pose& p) { RightHandAt(p, 0.3f - 1.2f * t, 1.2f); }, 0.6f, 0.33f, 0.37f, 1,
       Break::Freeze, 0.25f},
      {G::SwipeRight, [](float t, Pose& p) { LeftHandAt(p, -0.3f + 1.2f * t, 1.2f); }, 0.6f, 0.33f, 0.37f, 1,
       Break::Freeze, 0.25f},
      {G::SwipeUp, [](float t, Pose& p) { RightHandAt(p, 0.25f, 1.3f + 0.2f * Ramp(t, 0.0f, 0.3f)); }, 0.6f, 0.16f,
       0.27f, 1, Break::Freeze, 0.1f},
      {G::SwipeDown, [](float t, Pose& p) { RightHandAt(p, 0.25f, 1.45f - 0.45f * Ramp(t, 0.0f, 0.4f)); }, 0.6f,
       0.22f, 0.3f, 1, Break::Freeze, 0.15f},
      {G::ZoomIn,
       [](float t, Pose& p) {
         // The gap between the hands stays at 0.2 m for the first 0.2 s, which is where ZoomIn
         // starts, and then grows to 0.8 m.
         const float half = 0.1f + 0.3f * Ramp(t, 0.2f, 0.7f);
         RightHandAt(p, half, 1.2f);
         LeftHandAt(p, -half, 1.2f);
       },
       1.5f, -1, -1, 0.7f, Break::Release, 0.5f},
      {G::ZoomOut,
       [](float t, Pose& p) {
         // ZoomOut runs the other way: the gap starts at 0.8 m and shrinks to 0.4 m.
         const float half = 0.4f - 0.2f * Ramp(t, 0.2f, 0.7f);
         RightHandAt(p, half, 1.2f);
         LeftHandAt(p, -half, 1.2f);
       },
       1.5f, -1, -1, 0.7f, Break::Release, 0.5f},
      {G::Wheel,
       [](float t, Pose& p) {
         // The hands sit opposite each other on a circle of radius 0.25 m, so turning them by up
         // to 30 degrees keeps the gap at 0.5 m. A changing gap would mix the turn with a zoom.
         const float a = 30.0f * Ramp(t, 0.2f, 0.8f) * Mathf::Deg2Rad;
         RightHandAt(p, 0.25f * std::cos(a), 1.2f + 0.25f * std::sin(a));
         LeftHandAt(p, -0.25f * std::cos(a), 1.2f - 0.25f * std::sin(a));
       },
       1.5f, -1, -1, 0.7f, Break::Release, 0.5f},
      {G::Jump, [](float t, Pose& p) { p.Shift({0.0f, t >= 0.3f ? 0.25f : 0.0f, 0.0f}); }, 0.6f, 0.3f, 0.35f, 1,
       Break::Freeze, 0.1f},
      {G::Squat, [](float t, Pose& p) { p.Shift({0.0f, t >= 0.3f ? -0.55f : -0.35f, 0.0f}); }, 0.6f, 0.3f, 0.35f, 1,
       Break::Freeze, 0.1f},
      {G::Push, [](float t, Pose& p) { RightHandAt(p, 0.2f, 1.3f, 1.75f - 0.3f * Ramp(t, 0.1f, 0.4f)); }, 0.8f, 0.3f,
       0.4f, 1, Break::Freeze, 0.1f},
      {G::Pull, [](float t, Pose& p) { RightHandAt(p, 0.2f, 1.3f, 1.6f + 0.35f * Ramp(t, 0.1f, 0.4f)); }, 0.8f, 0.3f,
       0.4f, 1, Break::Freeze, 0.1f},
      {G::ShoulderLeftFront, [](float t, Pose& p) { p[JT::ShoulderRight].z = t < 0.3f ? 1.95f : 1.75f; }, 0.6f, 0.3f,
       0.35f, 1, Break::Freeze, 0.1f},
      {G::ShoulderRightFront, [](float t, Pose& p) { p[JT::ShoulderLeft].z = t < 0.3f ? 1.95f : 1.75f; }, 0.6f, 0.3f,
       0.35f, 1, Break::Freeze, 0.1f},
      {G::LeanLeft,
       [](float, Pose& p) {
         // Only the upper body moves while the hips stay, which makes it a lean and not a step
         // aside. The shift is relative and does not add up, because the script gets a fresh
         // standing pose in each frame.
         for (JT j : {JT::Neck, JT::ShoulderLeft, JT::ShoulderRight, JT::Head}) p[j].x -= 0.2f;
       },
       1.5f, -1, -1, 0.7f, Break::Release, 0.5f},
      {G::LeanRight,
       [](float, Pose& p) {
         for (JT j : {JT::Neck, JT::ShoulderLeft, JT::ShoulderRight, JT::Head}) p[j].x += 0.2f;
       },
       1.5f, -1, -1, 0.7f, Break::Release, 0.5f},
      {G::LeanForward,
       [](float, Pose& p) {
         // Forward means a smaller z, as the body faces the sensor and z is the distance from it.
         for (JT j : {JT::Neck, JT::ShoulderLeft, JT::ShoulderRight, JT::Head}) p[j].z -= 0.2f;
       },
       1.5f, -1, -1, 0.7f, Break::Release, 0.5f},
      {G::LeanBack,
       [](float, Pose& p) {
         for (JT j : {JT::Neck, JT::ShoulderLeft, JT::ShoulderRight, JT::Head}) p[j].z += 0.2f;
       },
       1.5f, -1, -1, 0.7f, Break::Release, 0.5f},
      {G::KickLeft, [](float t, Pose& p) { p[JT::AnkleLeft].z = t < 0.3f ? 1.95f : 1.5f; }, 0.6f, 0.3f, 0.35f, 1,
       Break::Freeze, 0.1f},
      {G::KickRight, [](float t, Pose& p) { p[JT::AnkleRight].z = t < 0.3f ? 1.95f : 1.5f; }, 0.6f, 0.3f, 0.35f, 1,
       Break::Freeze, 0.1f},
      {G::Run,
       [](float t, Pose& p) {
         // The raised knee changes each 0.3 s: at t = 0.7 the quotient is cut to 2, which is even,
         // so the left knee is up again. Frozen at 0.1 s, the left knee stays up and the right one
         // never takes its turn.
         const bool leftUp = static_cast<int>(t / 0.3f) % 2 == 0;
         (leftUp ? p[JT::KneeLeft] : p[JT::KneeRight]).y += 0.2f;
       },
       1.5f, -1, -1, 0.8f, Break::Freeze, 0.1f},
      {G::RaisedRightHorizontalLeftHand,
       [](float, Pose& p) {
         RightHandAt(p, 0.25f, 2.0f);
         LeftHandAt(p, -0.8f, 1.45f);
       },
       1.5f, 1.0f, 1.05f, 1, Break::Release, 0.5f},
      {G::RaisedLeftHorizontalRightHand,
       [](float, Pose& p) {
         LeftHandAt(p, -0.25f, 2.0f);
         RightHandAt(p, 0.8f, 1.45f);
       },
       1.5f, 1.0f, 1.05f, 1, Break::Release, 0.5f},
      {G::TouchRightElbow, [](float, Pose& p) { p[JT::HandtipLeft] = p[JT::ElbowRight] + Vector3{0.05f, 0.0f, 0.0f}; },
       2.0f, 1.5f, 1.55f, 1, Break::Release, 0.5f},
      {G::TouchLeftElbow, [](float, Pose& p) { p[JT::HandtipRight] = p[JT::ElbowLeft] - Vector3{0.05f, 0.0f, 0.0f}; },
       2.0f, 1.5f, 1.55f, 1, Break::Release, 0.5f},
  };
  return cases;
}

// Time limit of a started step: how long a broken gesture may take to be cancelled.
constexpr float kLongestStep = 1.5f;

class EveryGesture : public ::testing::TestWithParam<Case> {};

}  // namespace

TEST(GestureTable, CoversEveryBuiltInGesture) {
  // Slots 1 to 30 are indexed directly by the gesture's enum value and slot 0 is not checked.
  // Gestures added beyond 30 need both this size and the loop limit raised.
  std::vector<bool> seen(31, false);
  for (const Case& c : Cases()) seen[static_cast<int>(c.gesture)] = true;
  for (int g = 1; g <= 30; ++g) EXPECT_TRUE(seen[g]) << ToString(static_cast<G>(g));
}

TEST_P(EveryGesture, PerformedByAScriptedBody) {
  const Case& c = GetParam();
  GestureRig rig;
  rig.manager.DetectGesture(rig.source.userId, c.gesture);
  rig.Run(c.runFor, c.perform);

  const Event* done = rig.listener.First(Call::Completed, c.gesture);
  float maxProgress = 0.0f;
  for (const Event& e : rig.listener.events) {
    if (e.call == Call::Progress) {
      // Smaller values must not reach the listener at all, so this also guards the report
      // threshold.
      EXPECT_GE(e.progress, 0.1f);
      maxProgress = std::max(maxProgress, e.progress);
    }
  }
  EXPECT_EQ(rig.listener.First(Call::Cancelled, c.gesture), nullptr);
  // A negative doneMin marks a continuous gesture. It must not complete, and its highest report
  // has to equal the expected value, which shows both that the value was reached and that it was
  // not exceeded.
  if (c.doneMin >= 0.0f) {
    ASSERT_NE(done, nullptr);
    EXPECT_GE(done->t, c.doneMin - 1e-4f);
    EXPECT_LE(done->t, c.doneMax + 1e-4f);
  } else {
    EXPECT_EQ(done, nullptr);
    EXPECT_FLOAT_EQ(maxProgress, c.progress);
  }
}

TEST_P(EveryGesture, BrokenOffIsCancelled) {
  const Case& c = GetParam();
  GestureRig rig;
  rig.manager.DetectGesture(rig.source.userId, c.gesture);
  // Freeze goes on calling the script with the fixed time `breakAt`, so a moving script stops in
  // that pose. Release calls nothing, which leaves the standing pose.
  Script broken = [&c](float t, Pose& p) {
    if (t < c.breakAt) c.perform(t, p);
    else if (c.breakMode == Break::Freeze) c.perform(c.breakAt, p);
  };
  // The run leaves the longest step time to expire after the break, plus 0.2 s of margin: with
  // breakAt at 0.4 it lasts 2.1 s.
  rig.Run(c.breakAt + kLongestStep + 0.2f, broken);

  const Event* cancelled = rig.listener.First(Call::Cancelled, c.gesture);
  ASSERT_NE(cancelled, nullptr);
  // A cancellation before the break would mean that the performance itself had failed, not that
  // breaking it off was noticed.
  EXPECT_GE(cancelled->t, c.breakAt - 1e-4f);
  EXPECT_EQ(rig.listener.First(Call::Completed, c.gesture), nullptr);
  // Once cancelled, the gesture reports nothing else until it is reset.
  for (const Event& e : rig.listener.events) {
    if (e.t > cancelled->t) {
      EXPECT_EQ(e.call, Call::Cancelled) << e.t;
    }
  }
}

// The gesture name becomes the test name, and GoogleTest requires these to be unique, so a gesture
// can have only one row in the table.
INSTANTIATE_TEST_SUITE_P(Gestures, EveryGesture, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return ToString(info.param.gesture); });
