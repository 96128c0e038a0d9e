// The model and simple gesture listeners: gesture requests for their user, flags, texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "components/ModelGestureListener.h"
#include "components/SimpleGestureListener.h"
#include "engine/TextLabel.h"
#include "engine/Time.h"
#include "kinect/KinectManager.h"
#include "kinect/sensors/ScriptedBodyInterface.h"
#include "kinect/tracking_fixture.h"

namespace orvane {
namespace {

using G = GestureType;
using testing::MakeBody;
using testing::TrackingScene;

// A listener of type T and a text label in a tracking scene with one scripted sensor; the
// real-time clock is the test's.
template <typename T>
class ListenerScene {
 public:
  // The test clock is installed before any component exists, and the listener and manager are
  // configured before Start, so nothing starts on the real clock or with default settings.
  ListenerScene() {
    Time::SetRealTimeClock(clock);
    SceneObject* object = scene.engine.CreateObject("Listener");
    label = object->AddComponent<TextLabel>();
    listener = object->AddComponent<T>();
    listener->gestureInfo = label;
    sensor = scene.AddSensor<ScriptedBodyInterface>();
    manager = scene.AddManager();
    // Frames are polled within the step instead of on a thread, so a body frame published before
    // Step is handled by the time Step returns.
    manager->pollFramesInThread = false;
    manager->consoleLogMessages = false;
    scene.Start();
  }
  // The clock belongs to the static state of Time and would otherwise outlive this scene into the
  // next test.
  ~ListenerScene() { Time::SetRealTimeClock(nullptr); }

  // Bodies 1 and 2 become the users in slots 0 and 1.
  void AddTwoUsers() {
    sensor->PublishBodyFrame({MakeBody(1, {-0.5f, 0.0f, 2.0f}), MakeBody(2, {0.5f, 0.0f, 2.0f})}, 1);
    scene.Step(0.1);
  }
  // The real-time clock moves first, so that the updates run by the step already see the later
  // time when they check how long a text has been shown.
  void Wait(double seconds) {
    clock->Advance(seconds);
    scene.Step(seconds);
  }
  const std::string& Text() const { return label->GetText(); }

  // Declared before the scene and so destroyed after it. The raw pointers below refer to
  // components that live in the scene and are not owned here.
  std::shared_ptr<ManualRealTimeClock> clock = std::make_shared<ManualRealTimeClock>(10.0);
  TrackingScene scene;
  TextLabel* label = nullptr;
  T* listener = nullptr;
  ScriptedBodyInterface* sensor = nullptr;
  KinectManager* manager = nullptr;
};

const char* const kInstruction = "Zoom-in or wheel to rotate the model.\nRaise hand to reset it.";

// The listener's default slot is 0, so user 1 gets the whole list, in this order, and user 2 in
// slot 1 gets no gestures. The instruction text appears with that user and goes when the user is
// lost.
TEST(ModelGestureListener, RequestsItsGesturesForItsUserOnly) {
  ListenerScene<ModelGestureListener> s;
  EXPECT_EQ(ModelGestureListener::Instance(), s.listener);
  s.AddTwoUsers();
  EXPECT_EQ(s.manager->gestureManager->GetGesturesList(1),
            (std::vector<G>{G::ZoomOut, G::ZoomIn, G::Wheel, G::RaiseLeftHand, G::RaiseRightHand}));
  EXPECT_EQ(s.manager->gestureManager->GetGesturesCount(2), 0);
  EXPECT_EQ(s.Text(), kInstruction);

  s.sensor->PublishBodyFrame({MakeBody(2, {0.5f, 0.0f, 2.0f})}, 2);
  s.scene.Step(0.1);  // user 1 lost: the text goes
  EXPECT_EQ(s.Text(), "");
}

// The callbacks are called directly, so no body is needed. The z of the last argument carries the
// value: a zoom factor, shown times 100 as a percentage, or a wheel angle in degrees.
TEST(ModelGestureListener, ZoomAndWheelProgressSetFlagsAndTexts) {
  ListenerScene<ModelGestureListener> s;
  ModelGestureListener& l = *s.listener;
  l.GestureInProgress(1, 0, G::ZoomIn, 0.7f, 0, {0, 0, 1.4f});
  EXPECT_TRUE(l.IsZoomingIn());
  EXPECT_FLOAT_EQ(l.GetZoomFactor(), 1.4f);
  EXPECT_EQ(s.Text(), "ZoomIn factor: 140%");
  l.GestureInProgress(1, 0, G::ZoomIn, 0.5f, 0, {0, 0, 2.0f});  // 0.5 is not above 0.5
  // Progress of 0.5 or less clears the flag but doesn't store its value: the factor stays 1.4 and
  // never becomes 2.0.
  EXPECT_FALSE(l.IsZoomingIn());
  EXPECT_FLOAT_EQ(l.GetZoomFactor(), 1.4f);

  l.GestureInProgress(1, 0, G::ZoomOut, 0.7f, 0, {0, 0, 0.8f});
  EXPECT_TRUE(l.IsZoomingOut());
  EXPECT_EQ(s.Text(), "ZoomOut factor: 80%");

  l.GestureInProgress(1, 0, G::Wheel, 0.7f, 0, {0, 0, -35.2f});
  EXPECT_TRUE(l.IsTurningWheel());
  EXPECT_FLOAT_EQ(l.GetWheelAngle(), -35.2f);
  // The angle is rounded for the text only; GetWheelAngle keeps -35.2.
  EXPECT_EQ(s.Text(), "Wheel angle: -35 deg.");

  // Another slot changes nothing.
  l.GestureInProgress(2, 1, G::Wheel, 0.7f, 0, {0, 0, 90.0f});
  EXPECT_FLOAT_EQ(l.GetWheelAngle(), -35.2f);

  // A cancelled wheel clears its flag and brings the instruction back.
  EXPECT_TRUE(l.GestureCancelled(1, 0, G::Wheel, 0));
  EXPECT_FALSE(l.IsTurningWheel());
  // A cancellation clears only the flag of the gesture it names, so the zoom-out set earlier
  // survives the cancelled wheel.
  EXPECT_TRUE(l.IsZoomingOut());
  EXPECT_EQ(s.Text(), kInstruction);
  // The return value tells whether the callback was for this listener's user; false for slot 1,
  // and the flag is left alone.
  EXPECT_FALSE(l.GestureCancelled(2, 1, G::ZoomOut, 0));
  EXPECT_TRUE(l.IsZoomingOut());
}

// Reading IsRaiseHand also resets it, so one raised hand triggers one action even if it is polled
// in each frame. Other completed gestures are accepted with true but don't set it.
TEST(ModelGestureListener, RaisedHandIsAnsweredOnce) {
  ListenerScene<ModelGestureListener> s;
  ModelGestureListener& l = *s.listener;
  EXPECT_FALSE(l.GestureCompleted(2, 1, G::RaiseLeftHand, 0, {}));
  EXPECT_FALSE(l.IsRaiseHand());
  EXPECT_TRUE(l.GestureCompleted(1, 0, G::RaiseLeftHand, 0, {}));
  EXPECT_TRUE(l.IsRaiseHand());
  EXPECT_FALSE(l.IsRaiseHand());
  EXPECT_TRUE(l.GestureCompleted(1, 0, G::SwipeLeft, 0, {}));
  EXPECT_FALSE(l.IsRaiseHand());
}

// The timeout lies between the two waits: at 1.9 s the text is still there, at 2.1 s it is cleared
// and logged. Clearing also ends the timer, so three more seconds add no second log line.
TEST(ModelGestureListener, ProgressTextIsClearedAfterTwoSeconds) {
  ListenerScene<ModelGestureListener> s;
  s.listener->GestureInProgress(1, 0, G::ZoomIn, 0.7f, 0, {0, 0, 1.5f});
  s.Wait(1.9);
  EXPECT_EQ(s.Text(), "ZoomIn factor: 150%");
  s.Wait(0.2);
  EXPECT_EQ(s.Text(), "");
  EXPECT_EQ(s.scene.log.Count("Forced progress to end."), 1u);
  s.Wait(3.0);  // nothing shown: nothing more logged
  EXPECT_EQ(s.scene.log.Count("Forced progress to end."), 1u);
}

TEST(SimpleGestureListener, RequestsTheListedGesturesForItsUser) {
  ListenerScene<SimpleGestureListener> s;
  // Slot and gesture list are set before the users arrive, because the request is made when a user
  // is detected. Slot 1 is user 2, so user 1 gets nothing.
  s.listener->playerIndex = 1;
  s.listener->detectGestures = {G::SwipeLeft, G::Jump};
  s.AddTwoUsers();
  EXPECT_EQ(s.manager->gestureManager->GetGesturesCount(1), 0);
  EXPECT_EQ(s.manager->gestureManager->GetGesturesList(2), (std::vector<G>{G::SwipeLeft, G::Jump}));
}

TEST(SimpleGestureListener, ListenerOfALaterScreenIsHeardAndLeavesWhenDestroyed) {
  ListenerScene<SimpleGestureListener> s;
  s.scene.Step(0.1);
  SceneObject* later = s.scene.engine.CreateObject("LaterScreen");
  auto* listener = later->AddComponent<SimpleGestureListener>();
  listener->detectGestures = {G::Wave};
  s.scene.Step(0.1);  // starts and joins the detector
  s.AddTwoUsers();
  EXPECT_EQ(s.manager->gestureManager->GetGesturesList(1), std::vector<G>{G::Wave});

  s.scene.engine.Destroy(later);
  s.scene.Step(0.1);
  const auto& listeners = s.manager->gestureManager->gestureListeners;
  // The destroyed listener's pointer serves only as an address to look for in the list; it is not
  // dereferenced.
  EXPECT_EQ(std::count(listeners.begin(), listeners.end(), listener), 0);
  EXPECT_EQ(std::count(listeners.begin(), listeners.end(), s.listener), 1);
  s.sensor->PublishBodyFrame({}, 2);
  s.scene.Step(0.1);  // users lost: only the remaining listener is told
  EXPECT_FALSE(s.manager->IsUserTracked(1));
}

// Destroys the listener component alone, while its scene object and label live on. Users arriving
// afterwards make the detector call its listeners, which would reach freed memory if the entry had
// stayed.
template <typename T>
void ExpectListenerLeavesTheDetectorWhenDestroyed() {
  ListenerScene<T> s;
  s.scene.Step(0.1);
  const auto& listeners = s.manager->gestureManager->gestureListeners;
  ASSERT_EQ(std::count(listeners.begin(), listeners.end(), s.listener), 1);
  s.scene.engine.Destroy(s.listener);
  s.scene.Step(0.1);
  EXPECT_EQ(std::count(listeners.begin(), listeners.end(), s.listener), 0);
  s.AddTwoUsers();  // the detector no longer calls the freed listener
  EXPECT_TRUE(s.manager->IsUserTracked(1));
}

TEST(GestureListeners, BothKindsLeaveTheDetectorWhenDestroyed) {
  ExpectListenerLeavesTheDetectorWhenDestroyed<SimpleGestureListener>();
  ExpectListenerLeavesTheDetectorWhenDestroyed<ModelGestureListener>();
  // Instance() is static, so it has to be cleared with the listener; otherwise it would still
  // point to the destroyed one here.
  EXPECT_EQ(ModelGestureListener::Instance(), nullptr);
}

// The gesture decides which number is shown: z as whole degrees for wheel and lean (42.4 gives
// 42), z times 100 for zooms (2.25 gives 225%), and for Run the progress itself (0.8 gives 80%),
// with z ignored.
TEST(SimpleGestureListener, ProgressTexts) {
  struct Case {
    G gesture;
    float progress;
    float z;
    const char* text;
  };
  const Case cases[] = {
      {G::Wheel, 0.7f, 42.4f, "Wheel - 42 degrees"},
      {G::LeanBack, 0.7f, 12.0f, "LeanBack - 12 degrees"},
      {G::ZoomOut, 0.7f, 0.8f, "ZoomOut - 80%"},
      {G::ZoomIn, 0.7f, 2.25f, "ZoomIn - 225%"},
      {G::Run, 0.8f, 0.0f, "Run - progress: 80%"},
      {G::RaiseRightHand, 0.7f, 0.0f, ""},  // no progress text for poses
      {G::Wheel, 0.5f, 42.4f, ""},          // not above 0.5
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToString(c.gesture));
    // A new scene for each case, so that the empty expected texts can't be confused with something
    // left by the case before.
    ListenerScene<SimpleGestureListener> s;
    s.listener->GestureInProgress(1, 0, c.gesture, c.progress, 0, {0, 0, c.z});
    EXPECT_EQ(s.Text(), c.text);
  }
}

TEST(SimpleGestureListener, CompletionsAndCancellations) {
  ListenerScene<SimpleGestureListener> s;
  SimpleGestureListener& l = *s.listener;
  EXPECT_TRUE(l.GestureCompleted(1, 0, G::SwipeLeft, 0, {}));
  EXPECT_EQ(s.Text(), "SwipeLeft detected");
  EXPECT_FALSE(l.GestureCompleted(2, 1, G::Jump, 0, {}));
  EXPECT_EQ(s.Text(), "SwipeLeft detected");

  // A shown progress text is kept over a completion and cleared by a cancellation.
  l.GestureInProgress(1, 0, G::LeanLeft, 0.7f, 0, {0, 0, 20.0f});
  // The completion is still accepted with true; only its text is held back while the progress text
  // is showing.
  EXPECT_TRUE(l.GestureCompleted(1, 0, G::Jump, 0, {}));
  EXPECT_EQ(s.Text(), "LeanLeft - 20 degrees");
  EXPECT_TRUE(l.GestureCancelled(1, 0, G::LeanLeft, 0));
  EXPECT_EQ(s.Text(), "");
  // The cancellation ended the progress display, so the same completion now gets its text.
  EXPECT_TRUE(l.GestureCompleted(1, 0, G::Jump, 0, {}));
  EXPECT_EQ(s.Text(), "Jump detected");

  l.GestureInProgress(1, 0, G::Run, 0.8f, 0, {});
  s.Wait(2.5);
  EXPECT_EQ(s.Text(), "");
  EXPECT_EQ(s.scene.log.Count("Forced progress to end."), 1u);
}

}  // namespace
}  // namespace orvane
