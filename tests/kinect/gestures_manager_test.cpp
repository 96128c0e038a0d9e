// Gesture records, blocking, pauses and listener dispatch of the gesture detector.
#include <gtest/gtest.h>

#include "engine/Engine.h"
#include "engine/TextLabel.h"
#include "gestures_harness.h"

using namespace orvane;
using namespace orvane::gesturetest;

namespace {

using G = GestureType;

// Ignores the time, so the hand is up from the first frame of a run. The other joints keep their
// standing positions, which also makes this a standing body for gestures such as Jump.
void RaiseRight(float, Pose& p) { p[JT::HandRight] = {0.25f, 1.6f, 2.0f}; }

// Both hands in the hand band, `half` metres either side of the body's centre.
auto HandsApart(float half) {
  // The distance between the hands is twice `half`: 0.25 puts them 0.5 m apart. The value is
  // captured by copy because the script is used after this function has returned.
  return [half](float, Pose& p) {
    p[JT::HandRight] = {half, 1.2f, 2.0f};
    p[JT::HandLeft] = {-half, 1.2f, 2.0f};
  };
}

}  // namespace

// A second request must discard the progress made so far without adding a duplicate entry.
// RaiseRightHand is already last in the list, so the expected order holds whether its record is
// reset in place or removed and appended again.
TEST(GestureManager, RequestingAGestureAgainKeepsOneFreshRecord) {
  GestureRig rig;
  const uint64_t id = rig.source.userId;
  rig.manager.DetectGesture(id, G::SwipeLeft);
  rig.manager.DetectGesture(id, G::RaiseRightHand);
  rig.Run(0.5f, RaiseRight);
  // The last frame is at 0.467 s, so progress is well above zero here. Without this check the
  // zeros below could also come from a gesture that had never started.
  ASSERT_GT(rig.manager.GetGestureProgress(id, G::RaiseRightHand), 0.3f);

  rig.manager.DetectGesture(id, G::RaiseRightHand);

  EXPECT_EQ(rig.manager.GetGesturesList(id), (std::vector<G>{G::SwipeLeft, G::RaiseRightHand}));
  const GestureData& g = rig.manager.playerGesturesData[id][1];
  EXPECT_EQ(g.state, 0);
  EXPECT_EQ(g.progress, 0.0f);
  EXPECT_EQ(rig.manager.GetGestureAtIndex(id, 1), G::RaiseRightHand);
  // Only indexes 0 and 1 are filled; one past the end answers None.
  EXPECT_EQ(rig.manager.GetGestureAtIndex(id, 2), G::None);
  EXPECT_TRUE(rig.manager.DeleteGesture(id, G::SwipeLeft));
  EXPECT_FALSE(rig.manager.DeleteGesture(id, G::SwipeLeft));
  EXPECT_EQ(rig.manager.GetGesturesCount(id), 1);
}

// The gesture starts on frame 0 and needs one second, so progress equals the elapsed time: frame
// 15, at 0.5 s, reports 0.5. The run of 36 frames goes past 1.0 s to leave room for the
// completion.
TEST(GestureManager, RaisedHandProgressRisesLinearlyToCompletionAfterOneSecond) {
  GestureRig rig;
  rig.manager.DetectGesture(rig.source.userId, G::RaiseRightHand);
  rig.Run(1.2f, RaiseRight);
  int reports = 0;
  for (const Event& e : rig.listener.events) {
    if (e.call != Call::Progress) continue;
    ++reports;
    EXPECT_NEAR(e.progress, e.t, 1e-4f) << "started at t = 0";
  }
  EXPECT_EQ(reports, 27);  // frames at 0.1 .. 0.967 s; earlier ones are below the report threshold
  // The listener answers false, so completions repeat until the run ends; only the first one marks
  // the moment the gesture was done.
  const Event* done = rig.listener.First(Call::Completed, G::RaiseRightHand);
  ASSERT_NE(done, nullptr);
  EXPECT_NEAR(done->t, 1.0f, 1e-4f);
}

// The hands pass through the starting distances of all three gestures in turn, but ZoomIn got
// there first and has to keep the other two from starting.
TEST(GestureManager, ZoomInInProgressBlocksWheelAndZoomOut) {
  GestureRig rig;
  const uint64_t id = rig.source.userId;
  for (G g : {G::ZoomIn, G::ZoomOut, G::Wheel}) rig.manager.DetectGesture(id, g);
  rig.Run(0.2f, HandsApart(0.1f));  // 0.2 m apart: ZoomIn starts
  rig.Run(0.5f, HandsApart(0.25f));  // 0.5 m apart would start Wheel
  EXPECT_FLOAT_EQ(rig.manager.GetGestureProgress(id, G::ZoomIn), 0.7f);
  EXPECT_EQ(rig.manager.GetGestureProgress(id, G::Wheel), 0.0f);
  // Records follow the order of the requests, so index 2 is Wheel. State 0 means it never left its
  // starting state, which is stricter than showing no progress.
  EXPECT_EQ(rig.manager.playerGesturesData[id][2].state, 0);
  rig.Run(0.5f, HandsApart(0.4f));  // 0.8 m apart would start ZoomOut
  EXPECT_EQ(rig.manager.GetGestureProgress(id, G::ZoomOut), 0.0f);
  EXPECT_EQ(rig.listener.Count(Call::Progress, G::Wheel) + rig.listener.Count(Call::Progress, G::ZoomOut), 0);
  // 1 + |d| / 0.5 at 0.8 m
  EXPECT_NEAR(rig.manager.GetGestureScreenPos(id, G::ZoomIn).z, 2.6f, 1e-4f);

  // Without ZoomIn the same hands start the wheel.
  GestureRig alone;
  // Acts as the control: 0.5 m apart gives Wheel a progress of 0.7 here, so it was the running
  // ZoomIn, not the hand position, that held it at 0 above.
  alone.manager.DetectGesture(id, G::Wheel);
  alone.Run(0.3f, HandsApart(0.25f));
  EXPECT_FLOAT_EQ(alone.manager.GetGestureProgress(id, G::Wheel), 0.7f);
}

TEST(GestureManager, EachOfZoomInZoomOutAndWheelInProgressBlocksTheOtherTwo) {
  struct Case {
    G blocker;
    float blockerHalf;  // half the hand distance that starts the blocker
    G other;
    float otherHalf;  // half the hand distance that starts the other gesture
  };
  // Covers the six ordered pairs of the three gestures, since blocking has to work in both
  // directions. The half distances are picked so that each gesture starts at its own: 0.2 or 0.24
  // m for ZoomIn, 0.5 m for Wheel and 0.8 m for ZoomOut.
  const Case cases[] = {
      {G::ZoomIn, 0.1f, G::Wheel, 0.25f},  {G::ZoomIn, 0.1f, G::ZoomOut, 0.4f},
      {G::ZoomOut, 0.4f, G::Wheel, 0.25f}, {G::ZoomOut, 0.4f, G::ZoomIn, 0.12f},
      {G::Wheel, 0.25f, G::ZoomIn, 0.12f}, {G::Wheel, 0.25f, G::ZoomOut, 0.4f},
  };
  for (const Case& c : cases) {
    // The six cases share the same assertions, so the trace names the pair that failed.
    SCOPED_TRACE(ToString(c.blocker) + " blocks " + ToString(c.other));
    GestureRig rig;
    const uint64_t id = rig.source.userId;
    rig.manager.DetectGesture(id, c.blocker);
    // Requested second, so its record is at index 1 in the check below.
    rig.manager.DetectGesture(id, c.other);
    rig.Run(0.2f, HandsApart(c.blockerHalf));
    // 0.7 means started but not complete. If the blocker were not running yet, the rest of the
    // case would prove nothing.
    ASSERT_FLOAT_EQ(rig.manager.GetGestureProgress(id, c.blocker), 0.7f);
    // Hands where the other gesture starts: the blocker continues or waits for its time limit.
    rig.Run(0.4f, HandsApart(c.otherHalf));
    EXPECT_GT(rig.manager.GetGestureProgress(id, c.blocker), 0.0f);
    EXPECT_EQ(rig.manager.playerGesturesData[id][1].state, 0);
    EXPECT_EQ(rig.listener.Count(Call::Progress, c.other), 0);

    // Requested alone, the same hands start it at once.
    GestureRig alone;
    // A fresh rig has no blocker, which shows that the chosen distance does start the gesture
    // within three frames.
    alone.manager.DetectGesture(id, c.other);
    alone.Run(0.1f, HandsApart(c.otherHalf));
    EXPECT_GT(alone.manager.GetGestureProgress(id, c.other), 0.0f);
  }
}

TEST(GestureManager, CompletionIsReportedEveryFrameUntilAListenerAsksForAReset) {
  GestureRig rig;
  rig.manager.DetectGesture(rig.source.userId, G::RaiseRightHand);
  // Gives 35 frames, numbered 0 to 34. The gesture is complete from frame 30 on, so frames 30 to
  // 34 make the five reports.
  rig.Run(1.0f + 5.0f / 30.0f, RaiseRight);  // frames at 1.0 .. 1.133 s
  EXPECT_EQ(rig.listener.Count(Call::Completed, G::RaiseRightHand), 5);

  rig.listener.answerCompleted = true;
  // Runs frame 35 alone: the detector reports a sixth time, gets true as the answer and resets the
  // gesture within the same frame.
  rig.Run(1.0f / 30.0f, RaiseRight);
  EXPECT_EQ(rig.listener.Count(Call::Completed, G::RaiseRightHand), 6);
  // Passing false asks without resetting, so the query itself cannot be what cleared the
  // completion.
  EXPECT_FALSE(rig.manager.IsGestureComplete(rig.source.userId, G::RaiseRightHand, false));
  EXPECT_EQ(rig.manager.GetGestureProgress(rig.source.userId, G::RaiseRightHand), 0.0f);
}

// With the reset granted at 1.0 s, evaluation rests for 0.7 s. The raised hand then needs another
// full second, which puts the second completion at 1.7 + 1.0 = 2.7 s.
TEST(GestureManager, NoGestureIsEvaluatedForTheGapAfterACompletion) {
  GestureRig rig;
  rig.listener.answerCompleted = true;
  const uint64_t id = rig.source.userId;
  rig.manager.DetectGesture(id, G::RaiseRightHand);
  rig.manager.DetectGesture(id, G::Jump);
  rig.Run(1.5f, RaiseRight);
  // The completion at 1.0 reset both gestures; neither may start again before 1.7.
  EXPECT_EQ(rig.manager.GetGestureProgress(id, G::Jump), 0.0f);
  EXPECT_EQ(rig.manager.GetGestureProgress(id, G::RaiseRightHand), 0.0f);
  // Covers 1.5 to 1.967 s, so the gap ends in the middle of this run and both gestures get the
  // chance to start again.
  rig.Run(0.5f, RaiseRight);
  EXPECT_FLOAT_EQ(rig.manager.GetGestureProgress(id, G::Jump), 0.5f);  // started again on the standing body
  rig.Run(1.0f, RaiseRight);

  std::vector<float> done;
  for (const Event& e : rig.listener.events) {
    if (e.call == Call::Completed) done.push_back(e.t);
  }
  // The three runs end at 2.967 s. A third completion would need another gap and another second
  // after 2.7 s, so exactly two fit.
  ASSERT_EQ(done.size(), 2u);
  EXPECT_NEAR(done[0], 1.0f, 1e-4f);
  // The tolerance is slightly more than one frame (0.0333 s), because rounding in the float times
  // can move the restart or the completion to the neighbouring frame.
  EXPECT_NEAR(done[1], 2.7f, 0.034f);
  for (const Event& e : rig.listener.events) {
    if (e.call == Call::Progress && e.t > 1.0f) {
      EXPECT_GE(e.t, 1.7f - 1e-4f) << ToString(e.gesture);
    }
  }
}

// The raised right hand stays complete and is reported again on each frame. If every such report
// renewed the pause, Psi could never start; only the first completion may cause one.
TEST(GestureManager, ACompletionLeftStandingPausesTheOtherGesturesOnlyOnce) {
  GestureRig rig;  // the listener never asks for a reset
  const uint64_t id = rig.source.userId;
  rig.manager.DetectGesture(id, G::RaiseRightHand);
  rig.manager.DetectGesture(id, G::Psi);
  // The extra half frame rounds the count up to 31, so the last frame falls on 1.0 s and the
  // completion happens inside this run.
  rig.Run(1.0f + 0.5f / 30.0f, RaiseRight);  // right hand completes at 1.0
  ASSERT_TRUE(rig.manager.IsGestureComplete(id, G::RaiseRightHand, false));
  // The left hand goes up at 1.033 s, inside the pause, so Psi has to wait until about 1.7 s and
  // then needs one second.
  rig.Run(2.0f, [](float t, Pose& p) {
    RaiseRight(t, p);
    p[JT::HandLeft] = {-0.25f, 1.6f, 2.0f};
  });

  // Both hands up: the pose starts once the pause after 1.0 is over and then runs every frame.
  const Event* psi = rig.listener.First(Call::Completed, G::Psi);
  ASSERT_NE(psi, nullptr);
  EXPECT_NEAR(psi->t, 2.7f, 0.034f);
  // About 30 frames lie between the start and the completion. Asking for 25 leaves room for the
  // first few, whose progress is too small to be reported.
  EXPECT_GE(rig.listener.Count(Call::Progress, G::Psi), 25);
}

// The cancelled flag outlives the gesture's restart. State and flag are therefore checked
// separately: the record is running again, yet the listener hears only of the cancellation until
// it agrees to a reset.
TEST(GestureManager, CancelledGestureRestartsButStaysSilentUntilReset) {
  GestureRig rig;
  const uint64_t id = rig.source.userId;
  rig.manager.DetectGesture(id, G::RaiseRightHand);
  rig.Run(0.5f, RaiseRight);
  rig.Run(0.1f, nullptr);  // hand lowered: cancelled
  rig.Run(0.5f, RaiseRight);
  EXPECT_TRUE(rig.manager.IsGestureCancelled(id, G::RaiseRightHand));
  EXPECT_GT(rig.manager.playerGesturesData[id][0].state, 0);  // started over
  const Event* cancelled = rig.listener.First(Call::Cancelled, G::RaiseRightHand);
  ASSERT_NE(cancelled, nullptr);
  // Events at the time of the cancellation itself are left out; everything later must be a
  // repeated cancel report, although the hand is up again.
  for (const Event& e : rig.listener.events) {
    if (e.t > cancelled->t) {
      EXPECT_EQ(e.call, Call::Cancelled);
    }
  }

  // A listener answering true resets it; reports resume.
  rig.listener.answerCancelled = true;
  // Clearing the list also invalidates `cancelled`, which points into it, so that pointer must not
  // be used from here on.
  rig.listener.events.clear();
  rig.Run(0.6f, RaiseRight);
  EXPECT_FALSE(rig.manager.IsGestureCancelled(id, G::RaiseRightHand));
  EXPECT_GT(rig.listener.Count(Call::Progress, G::RaiseRightHand), 0);
}

// Progress of a swipe is measured as the hand's way across the hips. With the hips almost in line
// there is no usable width to divide by, so progress stays 0 until the hand has passed them.
TEST(GestureManager, SwipeOfASidewaysUserShowsNoProgressUntilItCompletes) {
  GestureRig rig;
  const uint64_t id = rig.source.userId;
  rig.manager.DetectGesture(id, G::SwipeLeft);
  // Hips 8 mm apart in x: the user stands sideways.
  auto handAt = [](float x) {
    // Sets only the x of the hips, so their height and depth stay as in the standing pose. The
    // hips span -0.005 to 0.003, which puts x = 0 between them, 0.3 before them and -0.3 beyond
    // them.
    return [x](float, Pose& p) {
      p[JT::HipLeft].x = -0.005f;
      p[JT::HipRight].x = 0.003f;
      p[JT::HandRight] = {x, 1.2f, 2.0f};
    };
  };
  rig.Run(0.1f, handAt(0.3f));
  EXPECT_FLOAT_EQ(rig.manager.GetGestureProgress(id, G::SwipeLeft), 0.1f);  // started
  rig.Run(0.1f, handAt(0.0f));                                             // between the hips
  EXPECT_EQ(rig.manager.GetGestureProgress(id, G::SwipeLeft), 0.0f);
  EXPECT_FALSE(rig.manager.IsGestureComplete(id, G::SwipeLeft, false));
  // The swipe completes although the previous frames showed progress 0, so that zero did not mean
  // the gesture had been dropped.
  rig.Run(0.1f, handAt(-0.3f));
  EXPECT_TRUE(rig.manager.IsGestureComplete(id, G::SwipeLeft, false));

  // Facing the sensor, the same hand position between the hips shows the fraction of the way.
  GestureRig facing;
  facing.manager.DetectGesture(id, G::SwipeLeft);
  facing.Run(0.1f, [](float, Pose& p) { p[JT::HandRight] = {0.3f, 1.2f, 2.0f}; });
  facing.Run(0.1f, [](float, Pose& p) { p[JT::HandRight] = {0.05f, 1.2f, 2.0f}; });
  EXPECT_NEAR(facing.manager.GetGestureProgress(id, G::SwipeLeft), 0.25f, 1e-5f);
}

// The hand moves left at 0.25 m/s and has only reached x = 0.05 after one second, too slow to get
// across in time. The run goes on to 2 s so that a late completion would show up.
TEST(GestureManager, SwipeTakingLongerThanOneSecondIsCancelled) {
  GestureRig rig;
  rig.manager.DetectGesture(rig.source.userId, G::SwipeLeft);
  rig.Run(2.0f, [](float t, Pose& p) { p[JT::HandRight] = {0.3f - 0.25f * t, 1.2f, 2.0f}; });
  const Event* cancelled = rig.listener.First(Call::Cancelled, G::SwipeLeft);
  ASSERT_NE(cancelled, nullptr);
  EXPECT_NEAR(cancelled->t, 1.0f + 1.0f / 30.0f, 1e-3f);  // 1.0 s itself is still in time
  EXPECT_EQ(rig.listener.First(Call::Completed, G::SwipeLeft), nullptr);
}

// Id 5 and index 2 differ from the rig's own user, so the values in the events can only come from
// these calls. Exactly two events per listener also shows that requesting a gesture makes no
// callback.
TEST(GestureManager, UsersComeAndGoThroughTheListeners) {
  GestureRig rig;
  RecordingListener second;
  rig.manager.gestureListeners.push_back(&second);
  rig.manager.UserWasAdded(5, 2);
  rig.manager.DetectGesture(5, G::Wave);
  rig.manager.UserWasRemoved(5, 2);
  for (const RecordingListener* l : {&rig.listener, &second}) {
    ASSERT_EQ(l->events.size(), 2u);
    EXPECT_EQ(l->events[0].call, Call::Detected);
    EXPECT_EQ(l->events[1].call, Call::Lost);
    EXPECT_EQ(l->events[1].userId, 5u);
    EXPECT_EQ(l->events[1].userIndex, 2);
  }
  // Removing the user drops the gesture requests along with it; Wave was requested just before.
  EXPECT_EQ(rig.manager.GetGesturesCount(5), 0);
  EXPECT_FALSE(rig.manager.IsTrackingGesture(5, G::Wave));
}

// The user id is 1 and the slot index 3, so handing over one in place of the other would be
// noticed.
TEST(GestureManager, ListenersGetTheUsersSlotIndex) {
  GestureRig rig;
  rig.source.userIndex = 3;
  rig.manager.DetectGesture(rig.source.userId, G::RaiseRightHand);
  rig.Run(0.5f, RaiseRight);
  // Without this check the loop below would pass on an empty list.
  ASSERT_FALSE(rig.listener.events.empty());
  for (const Event& e : rig.listener.events) EXPECT_EQ(e.userIndex, 3);
}

// The 33 frames end at 1.067 s, with the right hand complete and Jump still under way, so a reset
// of all gestures has something to clear in both records.
TEST(GestureManager, IsGestureCompleteCanResetAllOfTheUsersGestures) {
  GestureRig rig;
  const uint64_t id = rig.source.userId;
  rig.manager.DetectGesture(id, G::Jump);
  rig.manager.DetectGesture(id, G::RaiseRightHand);
  rig.Run(1.1f, RaiseRight);
  ASSERT_GT(rig.manager.GetGestureProgress(id, G::Jump), 0.0f);
  EXPECT_TRUE(rig.manager.IsGestureComplete(id, G::RaiseRightHand, false));
  // The completion is still reported as true by the call that resets it; only the next query sees
  // it gone.
  EXPECT_TRUE(rig.manager.IsGestureComplete(id, G::RaiseRightHand, true));
  EXPECT_FALSE(rig.manager.IsGestureComplete(id, G::RaiseRightHand, false));
  for (const GestureData& g : rig.manager.playerGesturesData[id]) {
    EXPECT_EQ(g.state, 0);
    EXPECT_EQ(g.progress, 0.0f);
    // The clock has not moved since the last frame, so the reset stamps the records with that
    // frame's time.
    EXPECT_FLOAT_EQ(g.startTrackingAtTime, rig.manager.now);
  }
}

// Tries both kinds of miss: user 2 has no records at all, while user 1 is known but never asked
// for Jump. No frame is run, so the answers come from the request records alone.
TEST(GestureManager, QueriesOfUnknownUsersAndGesturesAreNeutral) {
  ClockedGestureManager m;
  m.DetectGesture(1, G::Wave);
  EXPECT_FALSE(m.IsTrackingGesture(2, G::Wave));
  EXPECT_FALSE(m.IsTrackingGesture(1, G::Jump));
  EXPECT_FALSE(m.ResetGesture(1, G::Jump));
  EXPECT_FALSE(m.IsGestureComplete(2, G::Wave, true));
  EXPECT_FALSE(m.IsGestureCancelled(2, G::Wave));
  EXPECT_EQ(m.GetGestureProgress(2, G::Wave), 0.0f);
  EXPECT_EQ(m.GetGestureScreenPos(1, G::Jump), Vector3::zero);
  EXPECT_EQ(m.GetGestureAtIndex(2, 0), G::None);
  // Index 0 is valid for user 1, so -1 tests the lower bound.
  EXPECT_EQ(m.GetGestureAtIndex(1, -1), G::None);
  EXPECT_TRUE(m.GetGesturesList(2).empty());
}

// The right hand is up for longer than the second it needs, yet one untracked shoulder keeps the
// gesture from starting. As it never starts, there is not even a cancellation to report.
TEST(GestureManager, UntrackedJointsMakeConditionsFalse) {
  GestureRig rig;
  rig.manager.DetectGesture(rig.source.userId, G::RaiseRightHand);
  rig.Run(1.5f, [](float t, Pose& p) {
    RaiseRight(t, p);
    p.untracked[static_cast<int>(JT::ShoulderLeft)] = true;
  });
  EXPECT_TRUE(rig.listener.events.empty());
}

// The same report whether a label shows it every frame or it is asked for once at the end.
TEST(GestureManager, StatusReportOfThePrimaryUser) {
  for (const bool shown : {true, false}) {
    GestureRig rig;
    TextLabel label;
    if (shown) rig.manager.gestureDebugText = &label;
    rig.manager.DetectGesture(rig.source.userId, G::RaiseRightHand);
    rig.manager.DetectGesture(rig.source.userId, G::Squat);
    // The extra frame makes 16, the last at exactly 0.5 s, which gives the 50% in the report.
    rig.Run(0.5f + 1.0f / 30.0f, [](float t, Pose& p) {
      RaiseRight(t, p);
      p.untracked[static_cast<int>(JT::HandtipLeft)] = true;
    });
    const std::string& report = rig.manager.GetDebugReport();
    // rfind with position 0 can match only at the start of the string, so this tests that the
    // report begins with the two gesture lines.
    EXPECT_EQ(report.rfind("RaiseRightHand - state: 1, time: 0.0, progress: 50%\nSquat - state: 0, time: 0.0, progress: 0%\n", 0), 0u)
        << report;
    // The untracked HandtipLeft keeps its line in the report but has no coordinates.
    EXPECT_NE(report.find("\n HandLeft: (-0.25, 0.95, 2.00)\n HandRight: (0.25, 1.60, 2.00)\n HandtipLeft: \n"),
              std::string::npos)
        << report;
    EXPECT_EQ(label.GetText(), shown ? report : "");
  }
}

namespace {

// Being a component lets the detector find it in the scene; being a listener lets its pointer be
// compared directly with the entries of gestureListeners.
class ListenerComponent : public Cloneable<ListenerComponent>, public RecordingListener {};

}  // namespace

TEST(GestureManager, RefreshFindsTheEnabledListenerComponentsOfTheScene) {
  Engine engine;
  SceneObject* manager = engine.CreateObject("Kinect");
  auto* detector = manager->AddComponent<KinectGestureManager>();
  auto* a = engine.CreateObject("A")->AddComponent<ListenerComponent>();
  auto* off = engine.CreateObject("Off")->AddComponent<ListenerComponent>();
  // A disabled component on an active object and, below, an enabled component on an inactive
  // object are two separate reasons for being left out.
  off->SetEnabled(false);
  SceneObject* hidden = engine.CreateObject("Hidden");
  hidden->AddComponent<ListenerComponent>();
  hidden->SetActive(false);
  auto* b = engine.CreateObject("B", manager)->AddComponent<ListenerComponent>();

  engine.Step(0.02);  // the detector refreshes before its first frame
  EXPECT_EQ(detector->gestureListeners, (std::vector<GestureListenerInterface*>{a, b}));

  b->SetEnabled(false);
  off->SetEnabled(true);
  detector->RefreshGestureListeners();
  // Enabling and disabling swap `off` for `b`. In both checks the expected order is the one in
  // which the objects were created.
  EXPECT_EQ(detector->gestureListeners, (std::vector<GestureListenerInterface*>{a, off}));

  detector->RemoveListener(a);
  // The refresh has already dropped `b`, so this is the case of removing a listener that is
  // absent.
  detector->RemoveListener(b);  // not in the list: nothing happens
  EXPECT_EQ(detector->gestureListeners, std::vector<GestureListenerInterface*>{off});
}
