/*
 * Checks how a camera image is laid out behind the screen, first as plain arithmetic and then
 * through live components on a dummy sensor. The arithmetic tests call the two layout functions
 * directly; the others build a scene, change the screen, camera or image, and then step the
 * engine, since the components update their layout during a step. One example recurs: a 1920 x
 * 1080 image filling the height of a 1080 x 1920 screen becomes 1920 * 1920 / 1080 = 3413.333
 * wide, which is 2333.333 too much. TestBackground replaces the sensor's image, so a test can
 * withhold it or change its size.
 */
#include <gtest/gtest.h>

#include <array>

#include "components/BackgroundImage.h"
#include "components/PortraitBackground.h"
#include "engine/Camera.h"
#include "engine/graphics/Texture2D.h"
#include "engine/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectTransform.h"
#include "kinect/KinectManager.h"
#include "kinect/sensors/k4a/DummyK4AInterface.h"
#include "kinect/tracking_fixture.h"

namespace orvane {
namespace {

// The looser tolerance some callers pass, 2e-3, allows for expected values written to three
// decimals and for float rounding in the thousands. Texture coordinates lie in 0..1 and need a
// much tighter one.
void ExpectRect(const Rect& r, float x, float y, float w, float h, float tol = 1e-3f) {
  EXPECT_NEAR(r.x, x, tol);
  EXPECT_NEAR(r.y, y, tol);
  EXPECT_NEAR(r.width, w, tol);
  EXPECT_NEAR(r.height, h, tol);
}

TEST(PortraitFraming, LandscapeImageOnPortraitScreen) {
  // Half the excess, 1166.667, hangs over on each side. As fractions of the full width that gives
  // the uv rectangle: 1166.667 / 3413.333 = 0.341797 for its start and 1080 / 3413.333 = 0.316406
  // for its width.
  const auto f = ComputePortraitFraming(1920, 1080, 1080, 1920, 1920);
  ASSERT_TRUE(f);
  // d = 2333.333, c = 3413.333
  ExpectRect(f->pixelInsetRect, -1166.667f, 0, 2333.333f, 0, 2e-3f);
  ExpectRect(f->backgroundRect, -1166.667f, 0, 3413.333f, 1920, 2e-3f);
  ExpectRect(f->inScreenRect, 1166.667f, 0, 1080, 1920, 2e-3f);
  ExpectRect(f->shaderUvRect, 0.341797f, 0, 0.316406f, 1, 1e-6f);

  const auto same = ComputePortraitFraming(1920, 1080, 1920, 1080, 1080);  // d = 0: the whole image
  ASSERT_TRUE(same);
  ExpectRect(same->backgroundRect, 0, 0, 1920, 1080);
  ExpectRect(same->shaderUvRect, 0, 0, 1, 1);

  // Each set has zeros in a different place: the image size, the screen size, then the height
  // alone. No framing can be computed from any of them, so the result is empty.
  for (auto sizes : {std::array<float, 5>{0, 0, 1080, 1920, 1920}, {1920, 1080, 0, 0, 1920}, {1920, 1080, 9, 16, 0}}) {
    EXPECT_FALSE(ComputePortraitFraming(sizes[0], sizes[1], sizes[2], sizes[3], sizes[4]));
  }
}

// With stretched anchors sizeDelta is the difference from the anchored area, so the expected value
// is the fitted width less the camera's 1080. With both anchors at one point, as in the second
// rectangle, sizeDelta is the size itself.
TEST(BackgroundFit, KeepsAspectCoversHeightAndShiftsByPivot) {
  RectTransform rect;  // not on an object: its parent is nothing, sizes come from its fields
  rect.anchorMin = {0, 0};
  rect.anchorMax = {1, 1};
  rect.sizeDelta = {};
  // A 1920 x 1080 image in a 1080 x 1920 camera rectangle: height kept, width 3413.333.
  ASSERT_TRUE(FitBackgroundRect(rect, {1080, 1920}, {1920, 1080}, {1, 1, 1}));
  EXPECT_NEAR(rect.sizeDelta.x, 3413.333f - 1080, 2e-3f);
  EXPECT_NEAR(rect.sizeDelta.y, 0, 1e-3f);
  EXPECT_EQ(rect.anchoredPosition, (Vector2{0, 0}));  // centred pivot: no shift

  RectTransform fixed;  // fixed size, pivot at the left edge, mirrored
  fixed.anchorMin = fixed.anchorMax = {0.5f, 0.5f};
  // The fitted width is 300 * 640 / 576 = 333.333. The pivot term (0 - 0.5) * 2 is -1, and the
  // mirrored x scale of -1 turns the shift into +333.333.
  fixed.pivot = {0, 0.5f};
  fixed.sizeDelta = {400, 300};
  ASSERT_TRUE(FitBackgroundRect(fixed, {800, 600}, {640, 576}, {-1, 1, 1}));
  EXPECT_NEAR(fixed.sizeDelta.x, 300 * 640.0f / 576, 1e-3f);  // a landscape image keeps the height
  EXPECT_NEAR(fixed.sizeDelta.y, 300, 1e-3f);
  EXPECT_NEAR(fixed.anchoredPosition.x, 300 * 640.0f / 576, 1e-3f);  // (0 - 0.5) * 2 * -1 * w

  // A copy of the fitted rectangle, to show that a refused image size leaves both the size and the
  // position alone.
  RectTransform untouched = fixed;
  EXPECT_FALSE(FitBackgroundRect(untouched, {800, 600}, {0, 0}, {1, 1, 1}));
  EXPECT_EQ(untouched.sizeDelta, fixed.sizeDelta);
  EXPECT_EQ(untouched.anchoredPosition, fixed.anchoredPosition);
}

// Starts a scene with a dummy sensor and an initialised manager. The sensor and the manager's
// settings have to be in place before Start, and with thread polling off, frames do not depend on
// the timing of a second thread.
struct SensorScreen : ::testing::Test {
  testing::TrackingScene scene;
  KinectManager* manager = nullptr;
  void SetUp() override {
    scene.AddSensor<DummyK4AInterface>();
    manager = scene.AddManager();
    manager->pollFramesInThread = false;
    manager->consoleLogMessages = false;
    scene.Start();
    ASSERT_TRUE(manager->IsInitialized());
  }
};

TEST_F(SensorScreen, PortraitBackgroundFollowsTheScreenAndIsClearedOnDestroy) {
  scene.engine.SetScreenSize(1080, 1920);
  SceneObject* o = scene.engine.CreateObject("Portrait");
  o->AddComponent<RectTransform>();
  auto* image = o->AddComponent<RawImage>();
  auto* portrait = o->AddComponent<PortraitBackground>();
  // The instance is registered as soon as the component is added, while the framing waits for a
  // step. OverlayRect therefore has to cope with an instance that is not ready, and hands back the
  // camera rectangle it was given.
  EXPECT_EQ(PortraitBackground::Instance(), portrait);
  const Rect camera(0, 0, 1080, 1920);
  EXPECT_EQ(PortraitBackground::OverlayRect(camera), camera);  // not initialised before its first frame
  scene.Step(0.02);
  ASSERT_TRUE(portrait->IsInitialized());
  ExpectRect(portrait->GetBackgroundRect(), -1166.667f, 0, 3413.333f, 1920, 2e-3f);
  ExpectRect(image->uvRect, 0.341797f, 0, 0.316406f, 1, 1e-6f);
  ExpectRect(PortraitBackground::OverlayRect(camera), -1166.667f, 0, 3413.333f, 1920, 2e-3f);

  scene.engine.SetScreenSize(1920, 1080);  // resized to landscape: the whole image
  scene.Step(0.02);
  ExpectRect(portrait->GetBackgroundRect(), 0, 0, 1920, 1080);

  // The instance is cleared by the destruction itself, with no step in between. OverlayRect then
  // falls back to the camera rectangle as it did before the first frame.
  scene.engine.Destroy(o);
  EXPECT_EQ(PortraitBackground::Instance(), nullptr);
  scene.Step(0.02);
  EXPECT_EQ(PortraitBackground::OverlayRect(camera), camera);
}

TEST(PortraitBackgroundStart, FramesOnceTheSensorComesUpAfterIt) {
  testing::TrackingScene scene;
  scene.AddSensor<DummyK4AInterface>();
  KinectManager* manager = scene.AddManager();
  manager->pollFramesInThread = false;
  manager->consoleLogMessages = false;
  scene.engine.SetScreenSize(1080, 1920);
  SceneObject* o = scene.engine.CreateObject("Portrait");
  o->AddComponent<RectTransform>();
  o->AddComponent<RawImage>();
  auto* portrait = o->AddComponent<PortraitBackground>();
  // This step must not use up the component's one chance to start: it has to try again on later
  // steps, once the manager is initialised.
  scene.Step(0.02);  // started while the sensor is still off
  EXPECT_FALSE(portrait->IsInitialized());
  scene.Start();
  ASSERT_TRUE(manager->IsInitialized());
  scene.Step(0.02);
  ASSERT_TRUE(portrait->IsInitialized());
  ExpectRect(portrait->GetBackgroundRect(), -1166.667f, 0, 3413.333f, 1920, 2e-3f);
  scene.engine.Destroy(o);
}

// A background whose image the test controls.
class TestBackground : public Cloneable<TestBackground, BackgroundImage> {
 public:
  Texture* image = nullptr;
  // Set apart from the texture's own size, so a 4 x 4 texture can stand for a 1920 x 1080 image,
  // and the fit is shown to use ImageSize.
  Vector2 size{1920, 1080};

 protected:
  Texture* ImageTexture(const KinectManager&) const override { return image; }
  Vector3 ImageScale(const KinectManager&) const override { return {1, 1, 1}; }
  Vector2 ImageSize(const KinectManager&) const override { return size; }
};

TEST_F(SensorScreen, BackgroundIsSetUpOnceAndRefitWhenTheCameraChanges) {
  scene.engine.SetScreenSize(1080, 1920);
  SceneObject* canvas = scene.engine.CreateObject("Canvas");
  canvas->AddComponent<Canvas>();
  canvas->AddComponent<RectTransform>();
  SceneObject* o = scene.engine.CreateObject("Background", canvas);
  // Inactive until the camera and the other fields are set, so the background does not start half
  // configured.
  o->SetActive(false);
  auto* rect = o->AddComponent<RectTransform>();
  rect->StretchToParent();
  rect->pivot = {1, 0.5f};  // a pivot off centre would slide the widget at every refit
  auto* image = o->AddComponent<RawImage>();
  // Black, so that the change to white at setup can be seen.
  image->color = Color(0, 0, 0, 1);
  auto* background = o->AddComponent<TestBackground>();
  SceneObject* cameraObject = scene.engine.CreateObject("Camera");
  background->backgroundCamera = cameraObject->AddComponent<Camera>();
  o->SetActive(true);

  scene.Step(0.02);
  scene.Step(0.02);  // no image yet: the widget is left as it was
  EXPECT_EQ(image->texture, nullptr);
  EXPECT_EQ(rect->sizeDelta, (Vector2{0, 0}));
  EXPECT_EQ(rect->anchoredPosition, (Vector2{0, 0}));

  Texture2D texture(4, 4);
  // From here there is a texture but no usable size. The background must not count as set up yet,
  // or the valid size below would come too late.
  background->image = &texture;
  background->size = {0, 0};  // a size of 0 is not fitted
  scene.Step(0.02);
  EXPECT_EQ(image->texture, nullptr);
  EXPECT_EQ(rect->sizeDelta, (Vector2{0, 0}));

  background->size = {1920, 1080};
  scene.Step(0.02);
  EXPECT_EQ(image->texture, &texture);
  EXPECT_EQ(image->color.r, 1.0f);
  // Remembered to compare with later frames. The pivot at 1 shifts the widget by (1 - 0.5) * 2 *
  // 3413.333, a full width, so a second fit that added to the first would be plain to see.
  const Vector2 fitted = rect->sizeDelta;
  const Vector2 shifted = rect->anchoredPosition;
  EXPECT_NEAR(fitted.x, 3413.333f - 1080, 2e-3f);
  EXPECT_NEAR(shifted.x, 3413.333f, 2e-3f);
  scene.Step(0.02);
  scene.Step(0.02);
  EXPECT_EQ(rect->sizeDelta, fitted);  // not refitted every frame
  EXPECT_EQ(rect->anchoredPosition, shifted);

  scene.engine.SetScreenSize(1920, 1080);
  scene.Step(0.02);
  // The height is now 1080 and the fitted width 1920, exactly the camera's, so nothing is left
  // over.
  EXPECT_NEAR(rect->sizeDelta.x, 0, 1e-3f);  // 16:9 in 16:9
  EXPECT_EQ(background->lastCamRectW, 1920.0f);

  // A camera destroyed by someone else is let go: the image stays, nothing is fitted.
  scene.engine.Destroy(cameraObject);
  scene.Step(0.02);
  EXPECT_FALSE(background->backgroundCamera);
  // Back to 0 along with the camera, so no width of a camera that is gone is kept for comparison.
  EXPECT_EQ(background->lastCamRectW, 0.0f);
  EXPECT_EQ(image->texture, &texture);
}

}  // namespace
}  // namespace orvane
