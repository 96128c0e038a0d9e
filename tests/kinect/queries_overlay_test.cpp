// Joints over the color and depth images, foreground rectangles, user colors, debug images.
#include <gtest/gtest.h>

#include "engine/CameraView.h"
#include "engine/Overlay.h"
#include "engine/graphics/RenderTexture.h"
#include "engine/graphics/Texture2D.h"
#include "queries_fixture.h"

namespace orvane {
namespace {

using namespace KinectInterop;
using testing::MakePosedBody;
using testing::QueriesTest;

// Checks where the manager places joints and pixels over the sensor images, how it fits those
// images to the screen, and which colors and debug images it produces. The overlay tests share one
// user whose neck falls on known pixels, then change image scales or depth readings in the sensor
// data and query again without a new tick. World positions are projected back through the camera,
// so they can be compared in screen pixels. The user color and debug image tests need a frame tick
// before their results can be read.
void ExpectNear(const Vector3& a, const Vector3& b, float eps = 1e-2f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

void ExpectNear(const Vector2& a, const Vector2& b, float eps = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
}

void ExpectNear(const Rect& a, const Rect& b) {
  EXPECT_NEAR(a.x, b.x, 1e-3f);
  EXPECT_NEAR(a.y, b.y, 1e-3f);
  EXPECT_NEAR(a.width, b.width, 1e-3f);
  EXPECT_NEAR(a.height, b.height, 1e-3f);
}

// The neck of user 5 at (0.1, 0.2, 2) in sensor space: depth pixel (55, 50), color pixel (110, 100).
class OverlayTest : public QueriesTest {
 protected:
  // The base set-up must run first: it creates the manager, the sensor and the sensor data that
  // Show and the tests use.
  void SetUp() override {
    QueriesTest::SetUp();
    Show({MakePosedBody(5, {0, 0, 2}, {{JointType::Neck, {0.1f, 0.2f, 2}}})});
    ASSERT_TRUE(manager->IsUserTracked(5));
  }
  // Row-major access to the 100-pixel-wide depth image, by reference so that tests can overwrite a
  // reading in millimetres. There is no range check: x must be 0 to 99 and y 0 to 79.
  uint16_t& DepthAt(int x, int y) { return sd->depthImage[x + y * 100]; }

  const Rect rect{10, 20, 400, 320};
  CameraView camera;
};

TEST_F(OverlayTest, JointOverTheColorImage) {
  // Color pixel (110, 100) of 200 x 160 drawn in a 400 x 320 rectangle at (10, 20).
  ExpectNear(manager->GetJointPosColorOverlay(5, JointType::Neck, 0, rect), {230, 220});
  ExpectNear(camera.WorldToScreenPoint(manager->GetJointPosColorOverlay(5, JointType::Neck, 0, &camera, rect)),
             {230, 220, 2});
  // The pixel is counted from the opposite edges: x is (200 - 110) * 2 + 10 = 190 and y is (160 -
  // 100) * 2 + 20 = 140.
  sd->colorImageScale = {-1, -1, 1};  // mirrored on both axes
  ExpectNear(manager->GetJointPosColorOverlay(5, JointType::Neck, 0, rect), {190, 140});
  sd->colorImageScale = {1, -1, 1};
  ExpectNear(manager->GetJointPosColorOverlay(5, JointType::Neck, 0, rect), {230, 140});

  // Each of these four calls spoils one argument: the camera, the joint index, the user id or the
  // sensor index.
  EXPECT_EQ(manager->GetJointPosColorOverlay(5, JointType::Neck, 0, nullptr, rect), Vector3::zero);
  EXPECT_EQ(manager->GetJointPosColorOverlay(5, 32, 0, &camera, rect), Vector3::zero);
  EXPECT_EQ(manager->GetJointPosColorOverlay(6, JointType::Neck, 0, &camera, rect), Vector3::zero);
  EXPECT_EQ(manager->GetJointPosColorOverlay(5, JointType::Neck, 1, &camera, rect), Vector3::zero);
}

TEST_F(OverlayTest, JointWhoseDepthPixelHasNoReading) {
  // The neck's own pixel. Mapping a depth pixel to color needs its distance, so the color queries
  // below have nothing to work with.
  DepthAt(55, 50) = 0;
  EXPECT_EQ(manager->GetJointPosColorOverlay(5, JointType::Neck, 0, &camera, rect), Vector3::zero);
  EXPECT_EQ(manager->GetJointPosColorOverlay(5, JointType::Neck, 0, rect), Vector2::zero);
  EXPECT_EQ(manager->GetJointColorMapPos(5, JointType::Neck, 0), Vector2::zero);
  EXPECT_EQ(manager->GetJointPosColorOverlayToDepthSpace(5, JointType::Neck, 0), Vector3::zero);
  // The depth image overlay does not need the reading.
  EXPECT_NE(manager->GetJointPosDepthOverlay(5, JointType::Neck, 0, &camera, rect), Vector3::zero);
  // Nor does a joint that maps outside the depth image find a reading of another row.
  Show({MakePosedBody(5, {0, 0, 2}, {{JointType::Neck, {1.1f, 0.2f, 2}}})});  // pixel (105, 50)
  // Without a check of x, pixel (105, 50) would become index 5105, which is pixel (5, 51) and
  // holds a valid reading of 2000.
  EXPECT_EQ(manager->GetJointPosColorOverlay(5, JointType::Neck, 0, rect), Vector2::zero);
}

TEST_F(OverlayTest, JointOverTheDepthImage) {
  // One metre behind the origin, so that the neck at z = 2 lies 3 m ahead and camera distance
  // differs from world z.
  camera.position = {0, 0, -1};
  const Rect depthRect(0, 0, 200, 160);
  // Depth pixel (55, 50) of 100 x 80 in a 200 x 160 rectangle; 3 m in front of the camera.
  const Vector3 world = manager->GetJointPosDepthOverlay(5, JointType::Neck, 0, &camera, depthRect);
  ExpectNear(camera.WorldToScreenPoint(world), {110, 100, 3});
  // Mirrors x only: (100 - 55) * 2 = 90, while y stays 100.
  sd->depthImageScale = {-1, 1, 1};
  ExpectNear(camera.WorldToScreenPoint(manager->GetJointPosDepthOverlay(5, JointType::Neck, 0, &camera, depthRect)),
             {90, 100, 3});
  EXPECT_EQ(manager->GetJointPosDepthOverlay(5, JointType::Neck, 0, nullptr, depthRect), Vector3::zero);
}

TEST_F(OverlayTest, DepthPixelOverTheDepthImage) {
  const Rect depthRect(0, 0, 200, 160);
  DepthAt(10, 20) = 1500;
  // A depth argument of 0 means the reading in the image is used, here 1500 mm or 1.5 m; the next
  // call passes 2500, which takes precedence over it.
  ExpectNear(camera.WorldToScreenPoint(manager->GetPosDepthOverlay(10, 20, 0, 0, &camera, depthRect)), {20, 40, 1.5f});
  ExpectNear(camera.WorldToScreenPoint(manager->GetPosDepthOverlay(10, 20, 2500, 0, &camera, depthRect)),
             {20, 40, 2.5f});
  DepthAt(10, 20) = 0;
  EXPECT_EQ(manager->GetPosDepthOverlay(10, 20, 0, 0, &camera, depthRect), Vector3::zero);
  // Index -3 + 20 * 100 = 1997 would still lie inside the image, at pixel (97, 19), so a zero
  // result shows that x itself is checked.
  EXPECT_EQ(manager->GetPosDepthOverlay(-3, 20, 0, 0, &camera, depthRect), Vector3::zero);
}

TEST_F(OverlayTest, ColorPointBackToDepthSpace) {
  // Flips the sign of x in the result, turning 0.1 into -0.1.
  sd->sensorSpaceScale = {-1, 1, 1};
  // Color (110, 100) searched between 1.9 and 2.1 m back to depth (55, 50) at 2 m: (0.1, 0.2, 2),
  // scaled into the identity sensor pose.
  ExpectNear(manager->GetJointPosColorOverlayToDepthSpace(5, JointType::Neck, 0), {-0.1f, 0.2f, 2}, 1e-4f);
  // The search range handed to the sensor is in millimetres, 100 to either side of the 2000 mm
  // distance.
  EXPECT_EQ(sensor->lastMinDist, 1900);
  EXPECT_EQ(sensor->lastMaxDist, 2100);
}

TEST_F(OverlayTest, NormalisedImagePositions) {
  // The depth position is 55 / 100 and 50 / 80. The color position on the next line has y counted
  // from the other edge: 1 - 100 / 160 = 0.375.
  ExpectNear(manager->GetJointDepthMapPos(5, JointType::Neck, 0), {0.55f, 0.625f});
  ExpectNear(manager->GetJointColorMapPos(5, JointType::Neck, 0), {0.55f, 0.375f});
  sd->depthImageScale = {-1, -1, 1};
  sd->colorImageScale = {-1, -1, 1};  // the color position ignores the scale
  ExpectNear(manager->GetJointDepthMapPos(5, JointType::Neck, 0), {0.45f, 0.375f});
  ExpectNear(manager->GetJointColorMapPos(5, JointType::Neck, 0), {0.55f, 0.375f});
  EXPECT_EQ(manager->GetJointDepthMapPos(6, JointType::Neck, 0), Vector2::zero);
}

TEST_F(QueriesTest, ForegroundRectangles) {
  // One image size with the rectangle it should fill. In these cases an image wider than high
  // takes the full height, as 4:3 does with 500 * 4 / 3 = 666.67, and the others take the full
  // width and may overflow vertically: 100 x 400 becomes 1000 x 4000, centred at y = (500 - 4000)
  // / 2 = -1750. With a camera the result is relative to its pixel rectangle, hence x = 0 and not
  // 100.
  struct Case {
    const char* name;
    int w, h;          // image size
    Rect pixels;       // camera pixel rectangle; empty: no camera
    Rect result;
  };
  Screen::SetSize(1000, 500);
  const Case cases[] = {
      {"wide image over the screen", 200, 100, Rect(), {0, 0, 1000, 500}},
      {"4:3 over the screen", 400, 300, Rect(), {166.666672f, 0, 666.666687f, 500}},
      {"tall image over the screen", 100, 400, Rect(), {0, -1750, 1000, 4000}},
      {"square over a camera rectangle", 80, 80, {100, 50, 300, 200}, {0, -50, 300, 300}},
      {"empty image", 0, 80, Rect(), Rect()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both images get the same size, so the color and depth queries must return the same
    // rectangle.
    sd->colorImageWidth = sd->depthImageWidth = c.w;
    sd->colorImageHeight = sd->depthImageHeight = c.h;
    CameraView camera;
    camera.screenWidth = 1000;
    camera.screenHeight = 500;
    camera.SetPixelRect(c.pixels);
    // A null camera makes the query use the whole screen.
    const CameraView* cam = c.pixels.width > 0 ? &camera : nullptr;
    ExpectNear(manager->GetForegroundRectColor(0, cam), c.result);
    ExpectNear(manager->GetForegroundRectDepth(0, cam), c.result);
  }
}

TEST_F(QueriesTest, UserColorsByBodyIndex) {
  std::vector<BodyData> bodies;
  const int bodyIndices[] = {2, 0, 7, 150, 1};  // user 3's index lies outside the table
  for (int i = 0; i < 5; ++i) {
    bodies.push_back(MakePosedBody(100 + i, {0, 0, 2}, {}));
    bodies.back().iBodyIndex = bodyIndices[i];
  }
  bodies[4].bIsTracked = false;  // never a user
  Show(bodies);
  // The user with body index 150 still counts; that index just has no entry in the 100-color
  // table.
  ASSERT_EQ(manager->GetUsersCount(), 4);

  const std::vector<Color> colors = manager->GetBodyIndexColors();
  ASSERT_EQ(colors.size(), 100u);
  // Colors follow the user's slot, not the body index: the first body published takes slot 0 and
  // colors entry 2, its body index.
  EXPECT_EQ(colors[2], Color::yellow);  // slot 0
  EXPECT_EQ(colors[0], Color::green);   // slot 1
  EXPECT_EQ(colors[7], Color::blue);    // slot 2
  EXPECT_EQ(colors[1], Color::clear);  // not a user
}

TEST_F(QueriesTest, DebugImagesLineUpFromTheRight) {
  using D = KinectManager::DisplayImageType;
  Screen::SetSize(1000, 600);
  sd->colorImageTexture = std::make_shared<Texture2D>(200, 100);
  sd->depthImageTexture = std::make_unique<RenderTexture>(100, 80);
  sd->bodyImageTexture = std::make_unique<RenderTexture>(100, 80);
  sd->depthImageScale = {-1, 1, 1};
  // Each image is 0.3 * 1000 = 300 pixels wide, its height following the texture's aspect: 150 for
  // the color image, 240 for the depth image.
  manager->displayImageWidthPercent = 0.3f;
  manager->displayImages = {D::Sensor0ColorImage, D::Sensor0DepthImage, D::UserBodyImage, D::Sensor0ColorImage};
  // The draws are gathered during the frame tick, so the textures and settings above must be in
  // place before it.
  scene.Step(0.1);

  const auto& draws = scene.engine.OverlayDraws();
  ASSERT_EQ(draws.size(), 3u);  // the fourth would start left of the screen
  EXPECT_EQ(draws[0].texture, sd->colorImageTexture.get());
  EXPECT_EQ(draws[0].rect, Rect(700, 450, 300, 150));
  EXPECT_EQ(draws[1].texture, sd->depthImageTexture.get());
  EXPECT_EQ(draws[1].rect, Rect(700, 360, -300, 240));  // mirrored: from its right edge
  EXPECT_EQ(draws[2].texture, sd->bodyImageTexture.get());
  // The body image is mirrored as well: its slot spans 100 to 400 and is drawn from the right
  // edge.
  EXPECT_NEAR(draws[2].rect.x, 400, 1e-3f);

  // Missing sensors and textures draw nothing; an image taller than the screen neither.
  sd->colorImageScale = {1, -1, 1};
  manager->displayImages = {D::Sensor1ColorImage, D::Sensor0InfraredImage, D::Sensor0ColorImage};
  scene.Step(0.1);
  ASSERT_EQ(scene.engine.OverlayDraws().size(), 1u);
  // The two entries that draw nothing still use up their slots, so the color image lands in the
  // third, at x = 100. The vertical flip starts it at the bottom edge with a negative height.
  EXPECT_EQ(scene.engine.OverlayDraws()[0].rect, Rect(100, 600, 300, -150));
  // At 300 pixels wide this texture would be 900 high, more than the 600 of the screen.
  sd->colorImageTexture = std::make_shared<Texture2D>(10, 30);
  scene.Step(0.1);
  EXPECT_TRUE(scene.engine.OverlayDraws().empty());
}

}  // namespace
}  // namespace orvane
