#include <gtest/gtest.h>

#include "engine/Camera.h"
#include "engine/Engine.h"
#include "engine/SceneObject.h"
#include "engine/graphics/RenderTexture.h"

namespace orvane {
namespace {

void ExpectNear(const Vector3& a, const Vector3& b, float tol) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

CameraView PosedCamera() {
  CameraView cam;
  cam.position = {1.0f, 2.0f, -3.0f};
  cam.rotation = Quaternion::Euler(10.0f, 30.0f, 5.0f);
  cam.fieldOfView = 50.0f;
  cam.screenWidth = 1280;
  cam.screenHeight = 720;
  cam.rect = {0.25f, 0.1f, 0.5f, 0.8f};
  return cam;
}

TEST(CameraView, PointOnTheViewAxisMapsToTheRectCentre) {
  const CameraView cam = PosedCamera();
  const Rect px = cam.PixelRect();
  EXPECT_EQ(px, Rect(320.0f, 72.0f, 640.0f, 576.0f));
  for (float d : {0.5f, 2.0f, 40.0f}) {
    const Vector3 s = cam.WorldToScreenPoint(cam.position + cam.Forward() * d);
    ExpectNear(s, {px.Center().x, px.Center().y, d}, 1e-3f);
    ExpectNear(cam.WorldToViewportPoint(cam.position + cam.Forward() * d), {0.5f, 0.5f, d}, 1e-5f);
  }
}

TEST(CameraView, WorkedValuesPinAxesAndOrigin) {
  CameraView cam;  // at the origin looking along +Z
  cam.fieldOfView = 90.0f;
  cam.screenWidth = 200;
  cam.screenHeight = 100;  // aspect 2
  // tan(45) = 1: at 1 m the view spans x in [-2, 2], y in [-1, 1]; screen origin bottom-left.
  ExpectNear(cam.WorldToScreenPoint({1.0f, 0.0f, 1.0f}), {150.0f, 50.0f, 1.0f}, 1e-3f);
  ExpectNear(cam.WorldToScreenPoint({0.0f, 0.5f, 1.0f}), {100.0f, 75.0f, 1.0f}, 1e-3f);
  ExpectNear(cam.WorldToScreenPoint({-4.0f, -2.0f, 2.0f}), {0.0f, 0.0f, 2.0f}, 1e-3f);
  ExpectNear(cam.ScreenToWorldPoint({200.0f, 100.0f, 3.0f}), {6.0f, 3.0f, 3.0f}, 1e-4f);
  ExpectNear(cam.ViewportToWorldPoint({0.5f, 0.0f, 1.0f}), {0.0f, -1.0f, 1.0f}, 1e-5f);

  // Turned right by 90 degrees it looks along +X; its right is -Z.
  cam.rotation = Quaternion::Euler(0.0f, 90.0f, 0.0f);
  ExpectNear(cam.WorldToScreenPoint({4.0f, 0.0f, 0.0f}), {100.0f, 50.0f, 4.0f}, 1e-3f);
  EXPECT_GT(cam.WorldToScreenPoint({4.0f, 0.0f, -1.0f}).x, 100.0f);
  // Behind the camera the distance is negative.
  EXPECT_NEAR(cam.WorldToScreenPoint({-2.0f, 0.0f, 0.0f}).z, -2.0f, 1e-5f);
}

TEST(CameraView, ScreenAndWorldRoundTrip) {
  const CameraView cam = PosedCamera();
  const Vector3 screens[] = {{320, 72, 1}, {960, 648, 2.5f}, {100, 700, 0.4f}, {777.7f, 300.3f, 12}};
  for (const Vector3& s : screens) {
    const Vector3 w = cam.ScreenToWorldPoint(s);
    ExpectNear(cam.WorldToScreenPoint(w), s, 2e-3f * std::max(1.0f, s.z));
    // z is the distance along the view direction.
    EXPECT_NEAR(Vector3::Dot(w - cam.position, cam.Forward()), s.z, 1e-4f * s.z);
  }
  const Vector3 worlds[] = {{0, 0, 5}, {3, 1, 2}, {-2, 4, 8}};
  for (const Vector3& w : worlds) ExpectNear(cam.ViewportToWorldPoint(cam.WorldToViewportPoint(w)), w, 1e-4f);
}

TEST(CameraView, MatricesAgreeWithThePose) {
  const CameraView cam = PosedCamera();
  ExpectNear(cam.CameraToWorldMatrix().MultiplyPoint3x4(Vector3::zero), cam.position, 1e-5f);
  // View space looks down -Z.
  ExpectNear(cam.WorldToCameraMatrix().MultiplyPoint3x4(cam.position + cam.Forward() * 3.0f), {0, 0, -3}, 1e-4f);
  // The near and far planes project to clip depth -1 and 1.
  const Matrix4x4 p = cam.ProjectionMatrix();
  EXPECT_NEAR(p.MultiplyPoint({0, 0, -cam.nearClipPlane}).z, -1.0f, 1e-4f);
  EXPECT_NEAR(p.MultiplyPoint({0, 0, -cam.farClipPlane}).z, 1.0f, 1e-3f);
  EXPECT_NEAR(p(1, 1), 1.0f / std::tan(25.0f * Mathf::Deg2Rad), 1e-5f);
  EXPECT_NEAR(p(0, 0), p(1, 1) / cam.Aspect(), 1e-5f);
}

TEST(CameraView, TargetTextureAndPixelRect) {
  CameraView cam;
  RenderTexture target(640, 480);
  cam.targetTexture = &target;
  EXPECT_EQ(cam.PixelRect(), Rect(0, 0, 640, 480));
  cam.SetPixelRect({160, 120, 320, 240});
  EXPECT_EQ(cam.rect, Rect(0.25f, 0.25f, 0.5f, 0.5f));
  ExpectNear(cam.WorldToScreenPoint({0, 0, 2}), {320, 240, 2}, 1e-3f);
  cam.targetTexture = nullptr;  // back on the 1920 x 1080 screen, same fractions
  EXPECT_EQ(cam.PixelRect(), Rect(480, 270, 960, 540));
  cam.rect = {-0.5f, 0.5f, 1.0f, 1.0f};  // clipped to the screen
  EXPECT_EQ(cam.PixelRect(), Rect(0, 540, 960, 540));
}

// The component gives the view of its object's world pose, the engine's screen and its settings.
TEST(Camera, ViewFollowsTheObjectAndTheScreen) {
  Engine engine;
  engine.SetScreenSize(800, 400);
  SceneObject* rig = engine.CreateObject("Rig");
  rig->GetTransform().SetPositionAndRotation({0, 1, 0}, Quaternion::Euler(0, 90, 0));
  SceneObject* object = engine.CreateObject("Camera", rig);
  object->GetTransform().SetLocalPosition({0, 0, -2});  // 2 m behind the rig, seen along the rig's +X
  auto* camera = object->AddComponent<Camera>();
  camera->fieldOfView = 90.0f;
  camera->clearMode = ClearMode::DepthOnly;

  const CameraView view = camera->View();
  ExpectNear(view.position, {-2, 1, 0}, 1e-5f);
  ExpectNear(camera->Forward(), {1, 0, 0}, 1e-5f);
  EXPECT_EQ(view.PixelRect(), Rect(0, 0, 800, 400));
  EXPECT_EQ(view.clearMode, ClearMode::DepthOnly);
  ExpectNear(camera->WorldToScreenPoint({1, 1, 0}), {400, 200, 3}, 1e-3f);

  camera->SetPixelRect({400, 0, 400, 400});  // the right half of this screen
  engine.SetScreenSize(1600, 800);           // resized: the same fractions
  EXPECT_EQ(camera->PixelRect(), Rect(800, 0, 800, 800));
  rig->GetTransform().SetPosition({0, 1, 5});
  ExpectNear(camera->Position(), {-2, 1, 5}, 1e-5f);
}

}  // namespace
}  // namespace orvane
