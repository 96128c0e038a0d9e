/*
 * Checks the Azure Kinect lens model and the transforms between the depth and colour cameras. One
 * group of tests compares the maths with itself: unprojecting and projecting back, solving a whole
 * row against single pixels, and one conversion against the same conversion in steps. Another
 * compares it with pixels worked out by hand. The rest pin down the results: Invalid means that
 * this point or pixel has no answer and its output is zeroed, while Failed means that the
 * calibration cannot be used at all.
 */
#include "platform/k4a/K4ACalibration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace orvane::k4a {
namespace {

// Fills the parameters in list order: cx, cy, fx, fy, the six radial coefficients from k1, codx
// and cody, the two tangential ones, and the metric radius last. The count is taken from the list,
// and a usable Brown-Conrady model needs all 15. The copy has no bounds check, so the list must
// not be longer than the parameter array.
Intrinsics MakeIntrinsics(std::initializer_list<float> p, LensModel model = LensModel::BrownConrady) {
  Intrinsics intr;
  intr.model = model;
  intr.parameterCount = static_cast<int>(p.size());
  int i = 0;
  for (float v : p) intr.parameters[i++] = v;
  return intr;
}

// Factory values of an Azure Kinect in NFOV unbinned depth and 1080p colour.
Calibration DummyCalibration() {
  // Only the colour camera gets extrinsics here. They take points from the depth camera's space
  // into the colour camera's, with the translation in millimetres, so depths used together with
  // them must be in millimetres too.
  Calibration c;
  c.depthCameraCalibration.resolutionWidth = 640;
  c.depthCameraCalibration.resolutionHeight = 576;
  c.depthCameraCalibration.intrinsics = MakeIntrinsics(
      {319.3891296386719f, 339.0096435546875f, 505.0830078125f, 505.2060546875f, 0.45811858773231509f,
       -0.09587264806032181f, -0.008291528560221196f, 0.7999407649040222f, -0.01724848523736f,
       -0.03864333778619766f, 0.0f, 0.0f, -0.00007324512989725918f, -0.00015797713422216475f, 0.0f});
  c.colorCameraCalibration.resolutionWidth = 1920;
  c.colorCameraCalibration.resolutionHeight = 1080;
  c.colorCameraCalibration.intrinsics = MakeIntrinsics(
      {953.6868286132813f, 553.8844604492188f, 903.1810913085938f, 903.4053955078125f, 0.8302328586578369f,
       -2.98026442527771f, 1.6583690643310547f, 0.7071738839149475f, -2.815004825592041f, 1.5919547080993653f,
       0.0f, 0.0f, -0.0001697207917459309f, 0.0007688929326832295f, 0.0f});
  c.colorCameraCalibration.extrinsics.rotation = {
      0.9999944567680359f,  0.003319731680676341f, -0.00013891232083551586f,
      -0.0032980330288410188f, 0.9968001842498779f, 0.07986554503440857f,
      0.00040359998820349574f, -0.07986464351415634f, 0.9968056082725525f};
  c.colorCameraCalibration.extrinsics.translation = {-31.988178253173829f, -2.296376943588257f, 4.040627956390381f};
  return c;
}

class WholeImageRoundTrip : public ::testing::TestWithParam<CalibrationType> {};

// Takes each pixel to a point 1500 mm away and back within the same camera, so extrinsics play no
// part and any shift comes from the lens solver.
TEST_P(WholeImageRoundTrip, UnprojectThenProjectReturnsEveryPixel) {
  const Calibration calib = DummyCalibration();
  const CalibrationType cam = GetParam();
  const CameraCalibration& cc = *calib.Camera(cam);
  double worst = 0.0;
  int invalid = 0;
  for (int v = 0; v < cc.resolutionHeight; ++v) {
    for (int u = 0; u < cc.resolutionWidth; ++u) {
      const Float2 pixel{static_cast<float>(u), static_cast<float>(v)};
      Float3 point;
      Float2 back;
      // Projection runs only if unprojection succeeded, since the point would otherwise hold no
      // usable result.
      if (calib.Convert2DTo3D(pixel, 1500.0f, cam, cam, point) != ConversionResult::Valid ||
          calib.Convert3DTo2D(point, cam, cam, back) != ConversionResult::Valid) {
        // Counted rather than asserted, so that a broken model reports one total and not a failure
        // for every pixel.
        ++invalid;
        continue;
      }
      ASSERT_FLOAT_EQ(point.z, 1500.0f);
      worst = std::fmax(worst, std::hypot(back.x - pixel.x, back.y - pixel.y));
    }
  }
  EXPECT_EQ(invalid, 0);
  // The bound is in pixels and applies to the worst pixel, not the average, because errors tend to
  // gather in the corners.
  EXPECT_LT(worst, 0.01);
}

// The last argument names the two instances Depth and Color in the test output instead of 0 and 1.
INSTANTIATE_TEST_SUITE_P(DummyCameras, WholeImageRoundTrip,
                         ::testing::Values(CalibrationType::Depth, CalibrationType::Color),
                         [](const auto& info) { return info.param == CalibrationType::Depth ? "Depth" : "Color"; });

// A row solved from each neighbour's solution must give every pixel's point as the pixel alone
// does: the same pixels valid, the same point within the solver's tolerance. Cameras: the two
// dummy ones, one with a metric radius (invalid corners), one with a strong lens and a centre of
// distortion away from the principal point, with a depth in millimetres.
TEST(K4ALensModel, SeededRowAgreesWithSinglePixels) {
  const Calibration calib = DummyCalibration();
  Intrinsics radius = calib.depthCameraCalibration.intrinsics;
  // Small enough that some corner pixels of the depth image fall outside it, which the check on
  // invalid pixels below relies on.
  radius[kMetricRadius] = 1.2f;
  const Intrinsics strong = MakeIntrinsics({50, 40, 60, 62, 1.5f, -0.8f, 0.3f, 1.2f, -0.5f, 0.2f, 0.05f, -0.03f,
                                            0.002f, -0.001f, 0});
  const struct {
    const char* name;
    Intrinsics intr;
    int width, height;
    float depth;
  } cameras[] = {{"depth", calib.depthCameraCalibration.intrinsics, 640, 576, 1.0f},
                 {"color", calib.colorCameraCalibration.intrinsics, 1920, 1080, 1.0f},
                 {"radius", radius, 640, 576, 1.0f},
                 {"strong", strong, 101, 81, 1500.0f}};
  for (const auto& cam : cameras) {
    std::vector<Float3> row(cam.width);
    // A plain bool array, because std::vector<bool> packs its elements and cannot hand out a bool
    // pointer.
    const std::unique_ptr<bool[]> flags(new bool[cam.width]);
    int invalid = 0;
    double worst = 0.0;  // largest difference relative to the depth
    // Takes every seventh row of the large images to save time; the 81-row camera is checked in
    // full.
    for (int y = 0; y < cam.height; y += (cam.height > 100 ? 7 : 1)) {
      ASSERT_EQ(UnprojectPixelRow(cam.intr, static_cast<float>(y), cam.width, cam.depth, row.data(), flags.get()),
                ConversionResult::Valid);
      for (int x = 0; x < cam.width; ++x) {
        Float3 single;
        const bool ok = UnprojectFromPixel(cam.intr, {static_cast<float>(x), static_cast<float>(y)}, cam.depth,
                                           single) == ConversionResult::Valid;
        // Checked first, because the points can be compared only where both ways agree that the
        // pixel is valid.
        ASSERT_EQ(flags[x], ok) << cam.name << " pixel " << x << "," << y;
        if (!ok) {
          ++invalid;
          // Invalid pixels must be written as zeros, not left with old contents.
          ASSERT_TRUE(row[x].x == 0.0f && row[x].y == 0.0f && row[x].z == 0.0f);
          continue;
        }
        // Compared exactly: z is the given depth and does not go through the solver.
        ASSERT_EQ(row[x].z, single.z);
        // Dividing by the depth lets one bound serve both scales: 1e-6 is 0.0015 mm at a depth of
        // 1500 mm.
        worst = std::fmax(worst, std::fmax(std::fabs(row[x].x - single.x), std::fabs(row[x].y - single.y)) / cam.depth);
      }
    }
    EXPECT_LT(worst, 1e-6) << cam.name;
    if (std::string(cam.name) == "radius") {
      // Without invalid pixels in this camera, the agreement of the flags would have been tested
      // only on valid ones.
      EXPECT_GT(invalid, 0);
    } else {
      EXPECT_EQ(invalid, 0) << cam.name;
    }
  }
  // What a single pixel refuses, the row refuses for all of its pixels.
  std::vector<Float3> row(4, Float3{9, 9, 9});
  // The flags argument may be left out. A depth of 0 makes every pixel of the row Invalid, and the
  // row is still cleared.
  EXPECT_EQ(UnprojectPixelRow(strong, 1.0f, 4, 0.0f, row.data()), ConversionResult::Invalid);
  EXPECT_EQ(row[3].x, 0.0f);
  Intrinsics unusable = strong;
  unusable.model = LensModel::Theta;
  EXPECT_EQ(UnprojectPixelRow(unusable, 1.0f, 4, 1.0f, row.data()), ConversionResult::Failed);
}

// Each coefficient alone on the point (0.6, 0.8, 2), normalised (0.3, 0.4), r2 = 0.25, with
// cx 100, cy 50, fx 200, fy 210; expected pixels worked out by hand from the lens model.
struct CoefficientCase {
  const char* name;
  IntrinsicParam param;
  float value;
  // Expected pixel after distortion.
  float u, v;
};

TEST(K4ALensModel, EachCoefficientMovesThePixelAsTheModelSays) {
  const CoefficientCase cases[] = {
      {"none", kK1, 0.0f, 160.0f, 134.0f},
      {"k1", kK1, 0.1f, 161.5f, 136.1f},            // radial 1.025
      {"k2", kK2, 0.1f, 160.375f, 134.525f},        // radial 1.00625
      {"k3", kK3, 1.0f, 160.9375f, 135.3125f},      // radial 1.015625
      {"k4", kK4, 0.1f, 158.536585f, 131.951220f},  // radial 1 / 1.025
      {"k5", kK5, 1.0f, 156.470588f, 129.058824f},  // radial 1 / 1.0625
      {"k6", kK6, 1.0f, 159.076923f, 132.707692f},  // radial 1 / 1.015625
      {"p1", kP1, 0.01f, 160.48f, 135.197f},        // xd 0.3024, yd 0.4057
      {"p2", kP2, 0.01f, 160.86f, 134.504f},        // xd 0.3043, yd 0.4024
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so that no coefficient carries over from the one before.
    Intrinsics intr = MakeIntrinsics({100, 50, 200, 210, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    intr[c.param] = c.value;
    Float2 pixel;
    ASSERT_EQ(ProjectToPixel(intr, {0.6f, 0.8f, 2.0f}, pixel), ConversionResult::Valid);
    EXPECT_NEAR(pixel.x, c.u, 1e-4);
    EXPECT_NEAR(pixel.y, c.v, 1e-4);
    Float3 point;
    ASSERT_EQ(UnprojectFromPixel(intr, pixel, 2.0f, point), ConversionResult::Valid);
    EXPECT_NEAR(point.x, 0.6f, 1e-5);
    EXPECT_NEAR(point.y, 0.8f, 1e-5);
    EXPECT_FLOAT_EQ(point.z, 2.0f);
  }
}

TEST(K4ALensModel, DistortionIsCentredOnTheCentreOfDistortion) {
  // codx 0.1, cody -0.1, k1 0.1: relative (0.2, 0.5), r2 0.29, radial 1.029.
  Intrinsics intr = MakeIntrinsics({100, 50, 200, 210, 0.1f, 0, 0, 0, 0, 0, 0.1f, -0.1f, 0, 0, 0});
  Float2 pixel;
  ASSERT_EQ(ProjectToPixel(intr, {0.3f, 0.4f, 1.0f}, pixel), ConversionResult::Valid);
  // The scaled offset is added back to the centre: x = 0.1 + 0.2 * 1.029 = 0.3058, giving 100 +
  // 200 * 0.3058 = 161.16. Likewise y = -0.1 + 0.5 * 1.029 = 0.4145 gives 137.045.
  EXPECT_NEAR(pixel.x, 161.16f, 1e-4);
  EXPECT_NEAR(pixel.y, 137.045f, 1e-4);
  // The centre of distortion itself is not moved.
  ASSERT_EQ(ProjectToPixel(intr, {0.1f, -0.1f, 1.0f}, pixel), ConversionResult::Valid);
  // With r2 = 0 the radial factor is 1, which leaves 100 + 200 * 0.1 and 50 - 210 * 0.1.
  EXPECT_NEAR(pixel.x, 120.0f, 1e-4);
  EXPECT_NEAR(pixel.y, 29.0f, 1e-4);
}

// The lens works on x / z and y / z, so the point simply scales with the depth: 1.25 in metres and
// 1250 in millimetres must give the same ray.
TEST(K4ALensModel, UnprojectKeepsTheUnitOfDepth) {
  const Calibration calib = DummyCalibration();
  for (CalibrationType cam : {CalibrationType::Depth, CalibrationType::Color}) {
    Float3 metres;
    Float3 millimetres;
    ASSERT_EQ(calib.Convert2DTo3D({100.0f, 200.0f}, 1.25f, cam, cam, metres), ConversionResult::Valid);
    ASSERT_EQ(calib.Convert2DTo3D({100.0f, 200.0f}, 1250.0f, cam, cam, millimetres), ConversionResult::Valid);
    EXPECT_NEAR(millimetres.x, metres.x * 1000.0f, 1e-3);
    EXPECT_NEAR(millimetres.y, metres.y * 1000.0f, 1e-3);
    EXPECT_FLOAT_EQ(metres.z, 1.25f);
  }
}

TEST(K4ALensModel, PointsOutsideTheModelAreInvalid) {
  Intrinsics intr = MakeIntrinsics({100, 50, 200, 210, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.5f});
  // Both start at nonzero values, so the zero checks below show that a refused call clears its
  // output.
  Float2 pixel{1, 1};
  Float3 point{1, 1, 1};
  // Metric radius 0.5 on the normalised radius: (0.3, 0.39) lies within, (0.31, 0.4) beyond.
  EXPECT_EQ(ProjectToPixel(intr, {0.3f, 0.39f, 1.0f}, pixel), ConversionResult::Valid);
  // Divided by z = 2 this is (0.31, 0.4), whose radius of about 0.506 exceeds the limit; the
  // division comes before the comparison.
  EXPECT_EQ(ProjectToPixel(intr, {0.62f, 0.8f, 2.0f}, pixel), ConversionResult::Invalid);
  EXPECT_FLOAT_EQ(pixel.x, 0.0f);
  // x = (159 - 100) / 200 = 0.295 and y = (134 - 50) / 210 = 0.4 give a radius of about 0.497,
  // just within. At pixel 163, x is 0.315 and the radius about 0.509.
  EXPECT_EQ(UnprojectFromPixel(intr, {159.0f, 134.0f}, 1.0f, point), ConversionResult::Valid);
  EXPECT_EQ(UnprojectFromPixel(intr, {163.0f, 134.0f}, 1.0f, point), ConversionResult::Invalid);
  EXPECT_FLOAT_EQ(point.z, 0.0f);
  // Behind or on the camera plane, or without depth.
  EXPECT_EQ(ProjectToPixel(intr, {0.0f, 0.0f, 0.0f}, pixel), ConversionResult::Invalid);
  EXPECT_EQ(ProjectToPixel(intr, {0.1f, 0.1f, -1.0f}, pixel), ConversionResult::Invalid);
  EXPECT_EQ(UnprojectFromPixel(intr, {100.0f, 50.0f}, 0.0f, point), ConversionResult::Invalid);
  EXPECT_EQ(UnprojectFromPixel(intr, {100.0f, 50.0f}, -5.0f, point), ConversionResult::Invalid);
  // A metric radius of 0 sets no limit.
  intr[kMetricRadius] = 0.0f;
  // The normalised radius here is 5, far beyond the limit used above.
  EXPECT_EQ(ProjectToPixel(intr, {3.0f, 4.0f, 1.0f}, pixel), ConversionResult::Valid);
  EXPECT_EQ(UnprojectFromPixel(intr, {1000.0f, 1000.0f}, 1.0f, point), ConversionResult::Valid);
}

TEST(K4ALensModel, MetricRadiusLimitsTheDummyDepthCamera) {
  Calibration calib = DummyCalibration();
  calib.depthCameraCalibration.intrinsics[kMetricRadius] = 1.0f;
  Float3 point;
  EXPECT_EQ(calib.Convert2DTo3D({320.0f, 288.0f}, 1000.0f, CalibrationType::Depth, CalibrationType::Depth, point),
            ConversionResult::Valid);
  // The corner pixel lies only about 0.92 from the principal point in normalised units. It is
  // refused because the limit applies to the undistorted point, which this lens places beyond 1.0.
  EXPECT_EQ(calib.Convert2DTo3D({0.0f, 0.0f}, 1000.0f, CalibrationType::Depth, CalibrationType::Depth, point),
            ConversionResult::Invalid);
  Float2 pixel;
  // 1200 / 1000 = 1.2 is beyond the radius of 1.0, while 900 / 1000 = 0.9 below is within it.
  EXPECT_EQ(calib.Convert3DTo2D({1200.0f, 0.0f, 1000.0f}, CalibrationType::Depth, CalibrationType::Depth, pixel),
            ConversionResult::Invalid);
  EXPECT_EQ(calib.Convert3DTo2D({900.0f, 0.0f, 1000.0f}, CalibrationType::Depth, CalibrationType::Depth, pixel),
            ConversionResult::Valid);
}

TEST(K4ALensModel, UnusableIntrinsicsFail) {
  Intrinsics intr = MakeIntrinsics({100, 50, 200, 210, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, LensModel::Theta);
  Float2 pixel;
  Float3 point;
  EXPECT_EQ(ProjectToPixel(intr, {0.1f, 0.1f, 1.0f}, pixel), ConversionResult::Failed);
  intr.model = LensModel::BrownConrady;
  // One short of the full 15, so the metric radius at the end would be missing.
  intr.parameterCount = 14;
  EXPECT_EQ(UnprojectFromPixel(intr, {100.0f, 50.0f}, 1.0f, point), ConversionResult::Failed);
  const Calibration calib = DummyCalibration();
  // The accelerometer is not a camera, so there is no image to project into.
  EXPECT_EQ(calib.Convert3DTo2D({0, 0, 1}, CalibrationType::Depth, CalibrationType::Accel, pixel),
            ConversionResult::Failed);
}

TEST(K4ACameraTransform, ExtrinsicsTakeDepthCameraPointsIntoTheColourCamera) {
  const Calibration calib = DummyCalibration();
  Float3 p;
  ASSERT_EQ(calib.Convert3DTo3D({0, 0, 0}, CalibrationType::Depth, CalibrationType::Color, p), ConversionResult::Valid);
  // Rotating the origin leaves it at zero, so the result is the bare translation.
  EXPECT_NEAR(p.x, -31.988178f, 1e-4);
  EXPECT_NEAR(p.y, -2.296377f, 1e-4);
  EXPECT_NEAR(p.z, 4.040628f, 1e-4);
  Float3 back;
  ASSERT_EQ(calib.Convert3DTo3D(p, CalibrationType::Color, CalibrationType::Depth, back), ConversionResult::Valid);
  // Looser than above, because the error of two transforms in single precision adds up here.
  EXPECT_NEAR(back.x, 0.0f, 1e-3);
  EXPECT_NEAR(back.y, 0.0f, 1e-3);
  EXPECT_NEAR(back.z, 0.0f, 1e-3);
}

// The direct mapping from pixel to pixel must agree with the two steps it stands for: unproject
// into the colour camera's space, then project there. The three pixels lie near the centre and
// towards two opposite corners.
TEST(K4ACameraTransform, DepthPixelMapsToTheColourPixelOfTheSamePoint) {
  const Calibration calib = DummyCalibration();
  for (const Float2 depthPixel : {Float2{320, 288}, Float2{40, 60}, Float2{600, 500}}) {
    Float3 inColor;
    Float2 colorPixel;
    Float2 mapped;
    ASSERT_EQ(calib.Convert2DTo3D(depthPixel, 2000.0f, CalibrationType::Depth, CalibrationType::Color, inColor),
              ConversionResult::Valid);
    ASSERT_EQ(calib.Convert3DTo2D(inColor, CalibrationType::Color, CalibrationType::Color, colorPixel),
              ConversionResult::Valid);
    ASSERT_EQ(calib.Convert2DTo2D(depthPixel, 2000.0f, CalibrationType::Depth, CalibrationType::Color, mapped),
              ConversionResult::Valid);
    EXPECT_FLOAT_EQ(mapped.x, colorPixel.x);
    EXPECT_FLOAT_EQ(mapped.y, colorPixel.y);
    // Back from the colour pixel at the colour camera's depth of the point.
    Float3 inDepth;
    Float2 depthBack;
    // Depth is measured along the source camera's own z axis. The way back therefore needs
    // inColor.z and not 2000, as the tilt and offset between the cameras change the depth of the
    // point.
    ASSERT_EQ(calib.Convert2DTo3D(colorPixel, inColor.z, CalibrationType::Color, CalibrationType::Depth, inDepth),
              ConversionResult::Valid);
    ASSERT_EQ(calib.Convert3DTo2D(inDepth, CalibrationType::Depth, CalibrationType::Depth, depthBack),
              ConversionResult::Valid);
    // The point must come back at its first depth, in millimetres, before its pixel is compared.
    EXPECT_NEAR(inDepth.z, 2000.0f, 0.05);
    EXPECT_NEAR(depthBack.x, depthPixel.x, 0.01);
    EXPECT_NEAR(depthBack.y, depthPixel.y, 0.01);
  }
}

}  // namespace
}  // namespace orvane::k4a
