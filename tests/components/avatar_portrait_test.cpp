// Controller and scaler placing the model over the user through a camera, with and without a
// portrait background: the background's rectangle replaces the camera's pixel rectangle.
#include <gtest/gtest.h>

#include "avatar_fixture.h"
#include "components/AvatarController.h"
#include "components/AvatarScaler.h"
#include "components/PortraitBackground.h"
#include "engine/Camera.h"
#include "engine/Engine.h"
#include "kinect/queries_fixture.h"

namespace orvane {
namespace {

using testing::MakeUserBody;
using testing::MappedSensor;

// A 200 x 160 color image on a 100 x 160 portrait screen: d = (1.25 - 0.625) x 160 = 100,
// c = 200, so the background rectangle is (-50, 0, 200, 160) where the camera's is (0, 0, 100, 160).
struct PortraitScene : testing::AvatarSceneOf<MappedSensor> {
  explicit PortraitScene(bool portrait) {
    scene.engine.SetScreenSize(100, 160);
    if (portrait) {
      background = scene.engine.CreateObject("Portrait")->AddComponent<PortraitBackground>();
      scene.Step(0.02);
      EXPECT_TRUE(background->IsInitialized());
    }
  }
  ~PortraitScene() {
    if (background) scene.engine.Destroy(background->GetSceneObject());
  }
  // At the origin looking along +z, as the sensor does.
  Camera& camera = *scene.engine.CreateObject("Camera")->AddComponent<Camera>();
  PortraitBackground* background = nullptr;
};

// The pelvis at (0.1, 0.2, 2) is color pixel (110, 100): x 55 in the camera's rectangle,
// -50 + 110 = 60 in the background's, at 2 m from the camera wherever the camera stands.
TEST(AvatarPortrait, ControllerPlacesTheRootInTheBackgroundRectangle) {
  for (const Vector3 cameraAt : {Vector3::zero, Vector3(0.5f, 0, 0), Vector3(0, 0, -1)}) {
    for (const bool portrait : {false, true}) {
      SCOPED_TRACE((portrait ? "portrait background, camera at " : "camera rectangle, camera at ") + cameraAt.ToString(1));
      PortraitScene s(portrait);
      s.camera.GetTransform().SetPosition(cameraAt);
      SceneObject* model = s.MakeModel();
      auto* c = model->AddComponent<AvatarController>();
      c->smoothFactor = 0.0f;
      c->posRelativeToCamera = &s.camera;
      c->posRelOverlayColor = true;
      model->SetActive(true);
      s.Frame({MakeUserBody(1, {0.1f, 0.2f, 2})});
      const Vector3 screen = s.camera.WorldToScreenPoint(model->GetTransform().Position());
      EXPECT_NEAR(screen.x, portrait ? 60.0f : 55.0f, 1e-3f);
      EXPECT_NEAR(screen.z, 2.0f, 1e-4f);
    }
  }
}

// Shoulders 0.36 m apart at 2 m are 36 color pixels: 18 screen pixels in the camera's
// rectangle, 36 in the background's (twice as wide, as high): the measured width doubles, the
// height stays.
TEST(AvatarPortrait, ScalerMeasuresTheUserInTheBackgroundRectangle) {
  float width[2] = {}, height[2] = {};
  for (const bool portrait : {false, true}) {
    SCOPED_TRACE(portrait ? "portrait background" : "camera rectangle");
    PortraitScene s(portrait);
    SceneObject* model = s.MakeModel();
    auto* scaler = model->AddComponent<AvatarScaler>();
    scaler->continuousScaling = false;
    scaler->bodyWidthFactor = 1.0f;
    scaler->foregroundCamera = &s.camera;
    model->SetActive(true);
    s.Frame({MakeUserBody(1, {0.1f, 0.2f, 2})});
    width[portrait] = scaler->userBodyWidth;
    height[portrait] = scaler->userBodyHeight;
  }
  // One screen pixel at 2 m is 2 x 2 tan 30 deg / 160 = 0.0144338 m.
  EXPECT_NEAR(width[0], 18 * 0.0144338f, 1e-4f);
  EXPECT_NEAR(width[1], 36 * 0.0144338f, 1e-4f);
  EXPECT_NEAR(height[0], height[1], 1e-5f);
  EXPECT_NEAR(height[0], 26 * 2 * 0.0144338f, 1e-4f);  // 0.52 m: 26 depth, 52 color and screen pixels
}

}  // namespace
}  // namespace orvane
