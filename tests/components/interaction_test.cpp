// The hand cursor: interaction boxes to cursor, hover and push clicks, grips and releases,
// both hands, user loss, the registry, and the pointer events the widgets get.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/InteractionInputModule.h"
#include "components/InteractionManager.h"
#include "components/PortraitBackground.h"
#include "engine/Overlay.h"
#include "engine/Time.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/UiInput.h"
#include "kinect/KinectManager.h"
#include "kinect/sensors/ScriptedBodyInterface.h"
#include "kinect/queries_fixture.h"
#include "kinect/tracking_fixture.h"
#include "ui/WidgetBoxes.h"

namespace orvane {
namespace {

using J = KinectInterop::JointType;
using HS = KinectInterop::HandState;
using Event = InteractionManager::HandEventType;
using testing::MakeBody;
using testing::TrackingScene;

class RecordingListener : public Cloneable<RecordingListener>, public InteractionListenerInterface {
 public:
  void HandGripDetected(uint64_t, int, bool right, bool interacting, const Vector3&) override {
    events.push_back(std::string("grip ") + (right ? "R" : "L") + (interacting ? "*" : ""));
  }
  void HandReleaseDetected(uint64_t, int, bool right, bool interacting, const Vector3&) override {
    events.push_back(std::string("release ") + (right ? "R" : "L") + (interacting ? "*" : ""));
  }
  bool HandClickDetected(uint64_t, int, bool right, const Vector3&) override {
    events.push_back(std::string("click ") + (right ? "R" : "L"));
    return consume;
  }
  int Count(const std::string& e) const { return static_cast<int>(std::count(events.begin(), events.end(), e)); }
  std::vector<std::string> events;
  bool consume = false;
};

// A user standing at z 2 with the pelvis at y 1: shoulders at x -0.2 / 0.2 and y 1.5, hips at
// x -0.1 / 0.1 and y 1. The left hand's box is x -0.4..0.2, the right one's -0.2..0.4, both
// y 1.175..1.675 and z 2 (back) .. 1.5 (front). Hands hang at y 0.8 unless placed.
struct Pose {
  Vector3 left{-0.3f, 0.8f, 2.0f};
  Vector3 right{0.3f, 0.8f, 2.0f};
  HS leftState = HS::Open;
  HS rightState = HS::Open;
  float shoulderRightX = 0.2f;
  float hipLeftX = -0.1f;
};

constexpr Vector3 kLeftRaised{-0.1f, 1.425f, 1.8f};  // the middle of the left box, z 0.4
constexpr Vector3 kRightRaised{0.1f, 1.425f, 1.8f};

KinectInterop::BodyData UserBody(const Pose& p) {
  KinectInterop::BodyData body = MakeBody(1, {0.0f, 1.0f, 2.0f});
  auto set = [&body](J joint, const Vector3& v) {
    auto& j = body.joint[static_cast<int>(joint)];
    j.position = j.kinectPos = v;
  };
  set(J::ShoulderLeft, {-0.2f, 1.5f, 2.0f});
  set(J::ShoulderRight, {p.shoulderRightX, 1.5f, 2.0f});
  set(J::HipLeft, {p.hipLeftX, 1.0f, 2.0f});
  set(J::HipRight, {0.1f, 1.0f, 2.0f});
  set(J::HandLeft, p.left);
  set(J::HandRight, p.right);
  body.leftHandState = p.leftState;
  body.rightHandState = p.rightState;
  return body;
}

// The tracking manager on a scripted sensor, then an interaction manager and a listener; the
// real-time clock is the test's and advances with each frame.
template <class Sensor>
struct HandSceneOf {
  HandSceneOf() {
    Time::SetRealTimeClock(clock);
    sensor = scene.AddSensor<Sensor>();
    manager = scene.AddManager();
    manager->pollFramesInThread = false;
    manager->consoleLogMessages = false;
    scene.Start();
    SceneObject* object = scene.engine.CreateObject("Hands");
    listener = object->AddComponent<RecordingListener>();
    hands = object->AddComponent<InteractionManager>();
    Frame(Pose());  // the user appears, hands down
  }
  ~HandSceneOf() { Time::SetRealTimeClock(nullptr); }

  void Frame(const Pose& pose, double seconds = 0.25) { Bodies({UserBody(pose)}, seconds); }
  void Bodies(std::vector<KinectInterop::BodyData> bodies, double seconds = 0.25) {
    sensor->PublishBodyFrame(std::move(bodies), ++frameTime);
    clock->Advance(seconds);
    scene.Step(seconds);
  }
  void Frames(const Pose& pose, int n) {
    for (int i = 0; i < n; ++i) Frame(pose);
  }

  std::shared_ptr<ManualRealTimeClock> clock = std::make_shared<ManualRealTimeClock>(10.0);
  TrackingScene scene;
  Sensor* sensor = nullptr;
  KinectManager* manager = nullptr;
  InteractionManager* hands = nullptr;
  RecordingListener* listener = nullptr;
  uint64_t frameTime = 0;
};
using HandScene = HandSceneOf<ScriptedBodyInterface>;

Pose LeftRaised() {
  Pose p;
  p.left = kLeftRaised;
  return p;
}

TEST(InteractionManager, ObservablesOfTheHandCursor) {
  struct Case {
    const char* name;
    std::function<void(HandScene&)> run;
  };
  const std::vector<Case> cases = {
      {"a still hand clicks once at 2 s, with progress 0.5 at 1.5 s",
       [](HandScene& s) {
         s.Frame(LeftRaised());  // starts interacting: the still time counts from here
         ASSERT_TRUE(s.hands->IsLeftHandInteracting());
         s.Frames(LeftRaised(), 4);
         EXPECT_FLOAT_EQ(s.hands->GetLeftHandClickProgress(), 0.0f);  // 1 s
         s.Frames(LeftRaised(), 2);
         EXPECT_FLOAT_EQ(s.hands->GetLeftHandClickProgress(), 0.5f);  // 1.5 s
         EXPECT_FLOAT_EQ(s.hands->GetCursorClickProgress(), 0.5f);
         EXPECT_EQ(s.listener->Count("click L"), 0);
         s.Frames(LeftRaised(), 2);  // 2 s
         EXPECT_EQ(s.listener->Count("click L"), 1);
         EXPECT_FLOAT_EQ(s.hands->GetLeftHandClickProgress(), 1.0f);
         s.Frames(LeftRaised(), 8);
         EXPECT_EQ(s.listener->Count("click L"), 1);
         EXPECT_TRUE(s.hands->IsLeftHandClickDetected());
         EXPECT_FALSE(s.hands->IsLeftHandClickDetected());
       }},
      {"a hand pushed to z 0.85 shows press progress 0.5",
       [](HandScene& s) {
         Pose p = LeftRaised();
         p.left.z = 1.575f;
         s.Frame(p);
         EXPECT_NEAR(s.hands->GetLeftHandScreenPos().z, 0.85f, 1e-5f);
         EXPECT_NEAR(s.hands->GetLeftHandPressProgress(), 0.5f, 1e-4f);
         EXPECT_FALSE(s.hands->IsLeftHandPress());
         p.left.z = 1.5f;  // all the way: press and click
         s.Frame(p);
         EXPECT_TRUE(s.hands->IsLeftHandPress());
         EXPECT_EQ(s.listener->Count("click L"), 1);
       }},
      {"ShoulderRight.x 0.2 and HipLeft.x -0.1 give the box -0.4..0.2; a hand at -0.1 is cursor x 0.5",
       [](HandScene& s) {
         s.Frame(LeftRaised());
         EXPECT_FLOAT_EQ(s.hands->LeftHand().iboxLeftBotBack.x, -0.4f);
         EXPECT_FLOAT_EQ(s.hands->LeftHand().iboxRightTopFront.x, 0.2f);
         EXPECT_NEAR(s.hands->GetLeftHandScreenPos().x, 0.5f, 1e-5f);
         EXPECT_NEAR(s.hands->GetLeftHandScreenPos().y, 0.5f, 1e-5f);
         EXPECT_NEAR(s.hands->GetCursorPosition().x, 0.5f, 1e-5f);
         EXPECT_TRUE(s.hands->IsLeftHandPrimary());
       }},
      {"a user lost releases every gripping hand once",
       [](HandScene& s) {
         Pose p = LeftRaised();
         p.leftState = p.rightState = HS::Closed;
         s.Frame(p);
         EXPECT_EQ(s.listener->Count("grip L*"), 1);
         EXPECT_EQ(s.listener->Count("grip R"), 1);  // the hanging hand grips too, not interacting
         s.listener->events.clear();
         s.Bodies({});
         s.Bodies({});
         EXPECT_EQ(s.listener->events, (std::vector<std::string>{"release L*", "release R*"}));
         EXPECT_EQ(s.hands->GetLastLeftHandEvent(), Event::Release);
         EXPECT_FALSE(s.hands->IsLeftHandInteracting());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandScene s;
    c.run(s);
  }
}

TEST(InteractionManager, GripAndReleaseFollowTheHandState) {
  HandScene s;
  Pose p = LeftRaised();
  s.Frame(p);
  s.Frames(p, 5);  // 1.25 s still: click progress runs
  EXPECT_GT(s.hands->GetLeftHandClickProgress(), 0.0f);
  s.listener->events.clear();
  p.leftState = HS::Closed;
  s.Frame(p);
  EXPECT_EQ(s.listener->events, std::vector<std::string>{"grip L*"});
  EXPECT_EQ(s.hands->GetLeftHandEvent(), Event::Grip);
  s.Frames(p, 6);  // a grip restarts the still time
  EXPECT_EQ(s.listener->Count("click L"), 0);
  p.leftState = HS::Lasso;  // still a grip
  s.Frame(p);
  p.leftState = HS::Open;
  s.Frame(p);
  EXPECT_EQ(s.listener->events, (std::vector<std::string>{"grip L*", "release L*"}));
  // A gripping hand that leaves its box is released, then grips again as a hand not interacting.
  p.leftState = HS::Closed;
  s.Frame(p);
  s.listener->events.clear();
  p.left.y = 0.8f;
  s.Frame(p);
  EXPECT_EQ(s.listener->events, (std::vector<std::string>{"release L*", "grip L"}));
}

TEST(InteractionManager, TheHandRaisedFirstKeepsTheCursor) {
  HandScene s;
  Pose p;
  p.right = kRightRaised;
  s.Frame(p);
  p.left = Vector3(-0.3f, 1.3f, 1.8f);
  s.Frames(p, 3);
  EXPECT_TRUE(s.hands->IsRightHandPrimary());
  EXPECT_FALSE(s.hands->IsLeftHandPrimary());
  EXPECT_NEAR(s.hands->GetCursorPosition().x, 0.5f, 1e-5f);  // the right box's middle
  p.right.y = 0.8f;  // the right hand goes down: the left takes over
  s.Frame(p);
  EXPECT_TRUE(s.hands->IsLeftHandPrimary());
  EXPECT_NEAR(s.hands->GetCursorPosition().x, (-0.3f + 0.4f) / 0.6f, 1e-5f);
}

TEST(InteractionManager, ABoxWithoutWidthMeansNotInteracting) {
  HandScene s;
  Pose p = LeftRaised();
  p.shoulderRightX = p.hipLeftX = 0.0f;  // the left box has no width
  p.left.x = 0.0f;                       // on its edge: 0 / 0
  s.Frames(p, 12);
  EXPECT_FALSE(s.hands->IsLeftHandInteracting());
  EXPECT_FALSE(s.hands->IsLeftHandPrimary());
  const Vector3 c = s.hands->GetCursorPosition();
  EXPECT_TRUE(std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z));
  EXPECT_EQ(s.listener->Count("click L"), 0);
}

TEST(InteractionManager, DestroyedManagersAndListenersAreGone) {
  {
    HandScene s;
    EXPECT_EQ(InteractionManager::GetInstance(0, true, true), s.hands);
    EXPECT_EQ(InteractionManager::GetInstance(1, true, true), nullptr);
    SceneObject* other = s.scene.engine.CreateObject("Other");
    auto* second = other->AddComponent<InteractionManager>();
    second->SetEnabled(false);
    s.scene.engine.Destroy(s.hands->GetSceneObject());  // takes the listener with it
    EXPECT_EQ(InteractionManager::GetInstance(0, true, true), nullptr);  // the disabled one does not count
    second->SetEnabled(true);
    EXPECT_EQ(InteractionManager::GetInstance(0, true, true), second);
  }
  EXPECT_EQ(InteractionManager::GetInstance(0, true, true), nullptr);  // freed with its engine

  // A listener destroyed after the manager collected it is never called.
  HandScene t;
  SceneObject* extra = t.scene.engine.CreateObject("Extra");
  auto* kept = extra->AddComponent<RecordingListener>();
  t.hands->interactionListeners = {kept, t.listener};
  t.hands->Awake();
  t.hands->Start();
  t.scene.engine.Destroy(t.listener);
  t.scene.Step(0.0);  // freed
  t.Frame(LeftRaised());
  t.Frames(LeftRaised(), 8);
  EXPECT_EQ(kept->Count("click L"), 1);
}

// With handOverlayCursor the cursor is the hand over the colour image (the portrait crop's
// middle when the framing is on); a hand that does not map is not interacting.
TEST(InteractionManager, OverlayCursorFollowsTheHandInTheColourImage) {
  const struct {
    const char* name;
    Vector3 kinectPos;
    bool portrait;
    bool interacting;
    float x, y;
  } cases[] = {
      // depth pixel (55, 50), colour pixel (110, 100) of 200 x 160
      {"landscape", {0.1f, 0.2f, 2.0f}, false, true, 0.55f, 0.375f},
      {"portrait crop of width 128 from 36", {0.1f, 0.2f, 2.0f}, true, true, 0.578125f, 0.375f},
      {"behind the sensor: no depth pixel", {0.1f, 0.2f, -1.0f}, false, false, 0.0f, 0.0f},
      {"outside the depth image: no depth", {0.1f, 2.0f, 1.0f}, false, false, 0.0f, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HandSceneOf<testing::MappedSensor> s;
    s.hands->handOverlayCursor = true;
    if (c.portrait) s.scene.engine.CreateObject("Portrait")->AddComponent<PortraitBackground>();
    KinectInterop::BodyData body = UserBody(LeftRaised());
    body.joint[static_cast<int>(J::HandLeft)].kinectPos = c.kinectPos;
    s.Bodies({body});
    EXPECT_EQ(s.hands->IsLeftHandInteracting(), c.interacting);
    if (!c.interacting) continue;
    EXPECT_NEAR(s.hands->GetLeftHandScreenPos().x, c.x, 1e-5f);
    EXPECT_NEAR(s.hands->GetLeftHandScreenPos().y, c.y, 1e-5f);
    EXPECT_NEAR(s.hands->GetLeftHandScreenPos().z, 0.4f, 1e-5f) << "the depth from the box";
  }
}

// The cursor reaches a button through the engine's one pointer as a mouse would.
TEST(InteractionInputModule, HandClicksAndGripsReachTheWidgetUnderTheCursor) {
  HandScene s;
  Screen::SetSize(1000, 1000);
  SceneObject* canvas = uitest::ScreenCanvas(s.scene.engine);
  SceneObject* box = uitest::PlacedBox(s.scene.engine, "Button", canvas, 400, 400, 200, 200);
  box->AddComponent<Image>();
  auto* button = box->AddComponent<Button>();
  int clicks = 0;
  button->onClick.AddListener([&clicks] { ++clicks; });
  auto* module = s.hands->GetSceneObject()->AddComponent<InteractionInputModule>();
  s.hands->Start();  // collect the module as a listener too

  Pose p = LeftRaised();  // cursor (0.5, 0.5): pixel (500, 500)
  s.Frame(p);
  EXPECT_NEAR(s.scene.engine.Input().PointerPosition().x, 500.0f, 0.01f);
  EXPECT_NEAR(s.scene.engine.Input().PointerPosition().y, 500.0f, 0.01f);
  s.Frames(p, 8);  // 2 s still: press, and 0.2 s later release
  EXPECT_TRUE(s.scene.engine.Input().PointerHeld());
  s.Frame(p);
  EXPECT_FALSE(s.scene.engine.Input().PointerHeld());
  EXPECT_EQ(clicks, 1);

  p.leftState = HS::Closed;  // grip: press
  s.Frame(p);
  EXPECT_TRUE(s.scene.engine.Input().PointerHeld());
  EXPECT_EQ(button->State(), SelectionState::Pressed);
  p.leftState = HS::Open;  // release: a click
  s.Frame(p);
  EXPECT_FALSE(s.scene.engine.Input().PointerHeld());
  EXPECT_EQ(clicks, 2);
  (void)module;
  Screen::SetSize(1920, 1080);
}

}  // namespace
}  // namespace orvane
