/*
 * Checks the image-wide camera conversions against the per-point camera model. A simulated scene
 * supplies a calibration and a capture; Transformation warps whole images or builds point clouds
 * from them, and sampled pixels are compared with Convert2DTo2D and Convert2DTo3D of the same
 * calibration. Further tests cover refused image shapes, the ownership and size rules of Image,
 * and the batch Projector against ProjectToPixel. Most comparisons also count their samples, so
 * that a test in which nothing was compared fails.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "k4a/sim_fixture.h"
#include "platform/k4a/K4AProjector.h"
#include "platform/k4a/K4ATransformation.h"
#include "platform/k4a/sim/SimCalibration.h"
#include "platform/k4abt/TrueBodies.h"

namespace orvane::k4a {
namespace {

using testing::StartedDevice;
using testing::SteppedScene;
using testing::Visitor;

// The capture is shared, so it stays usable after the device that made it is gone. It stays null
// when no device could be started, which is why the tests assert on it first.
struct Frame {
  Calibration calib;
  std::shared_ptr<Capture> capture;
};

Frame SceneFrame() {
  Frame f;
  auto device = StartedDevice(SteppedScene(1.1f, 12.0f, {Visitor("stand", 0.2f, 2.0f)}));
  if (!device) return f;
  device->GetCalibration(DepthMode::NfovUnbinned, ColorResolution::R720p, f.calib);
  device->GetCapture(f.capture, 0);
  return f;
}

// A depth pixel inside a smooth surface (its 5 x 5 neighbours within 2 %).
bool Smooth(const Image& depth, int u, int v) {
  const uint16_t d = depth.Row<uint16_t>(v)[u];
  // These tests come before the neighbour reads: a pixel closer than 2 to an edge would make the 5
  // x 5 window leave the image. A depth of 0 means no measurement.
  if (d == 0 || u < 2 || v < 2 || u + 2 >= depth.GetWidthPixels() || v + 2 >= depth.GetHeightPixels()) return false;
  for (int dv = -2; dv <= 2; ++dv)
    for (int du = -2; du <= 2; ++du) {
      const uint16_t n = depth.Row<uint16_t>(v + dv)[u + du];
      // The limit is an integer division: at 2000 mm neighbours may differ by 40 mm. Larger steps
      // mark the edge of an object, where near and far surfaces can land on the same colour pixel
      // and the model gives no single answer.
      if (n == 0 || std::abs(int(n) - int(d)) > d / 50) return false;
    }
  return true;
}

// Depth (with the body-index map) into the colour camera lands where the camera model puts each
// point, at its colour-camera depth; colour into the depth camera picks the colour there.
TEST(Transformation, AgreesWithTheCameraModel) {
  Frame f = SceneFrame();
  ASSERT_TRUE(f.capture);
  const Image& depth = *f.capture->GetDepthImage();
  const Image& color = *f.capture->GetColorImage();
  // The simulator attaches its ground truth to the capture. The cast gives null when the
  // attachment is absent or of another type, and the assert stops the test there.
  auto truth = std::dynamic_pointer_cast<const k4abt::TrueBodies>(f.capture->GetAttachment());
  ASSERT_TRUE(truth);
  Transformation t(f.calib);
  auto d2c = Image::Create(ImageFormat::Depth16, 1280, 720);
  auto i2c = Image::Create(ImageFormat::Custom8, 1280, 720);
  auto c2d = Image::Create(ImageFormat::ColorBgra32, 640, 576);
  // Nearest keeps index values whole. Interpolating between body 0 and background 255 would
  // produce indexes that belong to no body.
  ASSERT_TRUE(t.DepthImageToColorCameraCustom(depth, *truth->bodyIndexMap, *d2c, *i2c, Interpolation::Nearest, 255));
  ASSERT_TRUE(t.ColorImageToDepthCamera(depth, color, *c2d));

  int checked = 0, depthOk = 0, indexOk = 0, colorOk = 0, bodyPixels = 0;
  // The grid has 82 rows and 91 columns, 7462 candidates, of which more than 2000 must survive the
  // filters below. The margin of 4 keeps it clear of the image border.
  for (int v = 4; v < 572; v += 7) {
    for (int u = 4; u < 636; u += 7) {
      if (!Smooth(depth, u, v)) continue;
      const float d = depth.Row<uint16_t>(v)[u];
      Float2 px;
      Float3 p;
      // Points that the colour camera model cannot map are skipped, as there is nothing to compare
      // them with. px is where the point lands in the colour image, and p is the same point in
      // colour camera space.
      if (f.calib.Convert2DTo2D({float(u), float(v)}, d, CalibrationType::Depth, CalibrationType::Color, px) !=
              ConversionResult::Valid ||
          f.calib.Convert2DTo3D({float(u), float(v)}, d, CalibrationType::Depth, CalibrationType::Color, p) !=
              ConversionResult::Valid)
        continue;
      // Integer coordinates stand for pixel centres, so rounding finds the pixel that contains the
      // point. The next line keeps one pixel of distance from the colour image's border.
      const int cu = int(std::lround(px.x)), cv = int(std::lround(px.y));
      if (cu < 1 || cv < 1 || cu >= 1279 || cv >= 719) continue;
      ++checked;
      const uint16_t z = d2c->Row<uint16_t>(cv)[cu];
      // The warped image must hold p.z, the distance from the colour camera, and not the original
      // d. The tolerance is 1 % plus 5 mm, which makes 25 mm at 2000 mm.
      if (std::fabs(z - p.z) < 0.01f * p.z + 5.0f) ++depthOk;
      const uint8_t index = truth->bodyIndexMap->Row<uint8_t>(v)[u];
      bodyPixels += index == 0;
      if (i2c->Row<uint8_t>(cv)[cu] == index) ++indexOk;
      // Compares the four BGRA bytes as one word, so the colour must be exactly that of the
      // rounded pixel. This strict test is given a lower pass share below than depth and index.
      if (c2d->Row<uint32_t>(v)[u] == color.Row<uint32_t>(cv)[cu]) ++colorOk;
    }
  }
  ASSERT_GT(checked, 2000);
  EXPECT_GT(bodyPixels, 50);
  // Integer arithmetic rounds the limit down: 2001 checked points give 1940, so at least 1941 must
  // agree.
  EXPECT_GT(depthOk, checked * 97 / 100);
  EXPECT_GT(indexOk, checked * 97 / 100);
  EXPECT_GT(colorOk, checked * 90 / 100);

  // The plain form gives the same depth.
  auto plain = Image::Create(ImageFormat::Depth16, 1280, 720);
  ASSERT_TRUE(t.DepthImageToColorCamera(depth, *plain));
  // Comparing whole buffers is valid because both images have the same format and size and were
  // created with the default stride.
  EXPECT_EQ(0, std::memcmp(plain->GetBuffer(), d2c->GetBuffer(), plain->GetSize()));
}

// Point clouds of both cameras hold each pixel's 3-D point in millimetres.
TEST(Transformation, PointCloudsMatchUnprojection) {
  Frame f = SceneFrame();
  ASSERT_TRUE(f.capture);
  const Image& depth = *f.capture->GetDepthImage();
  Transformation t(f.calib);
  auto d2c = Image::Create(ImageFormat::Depth16, 1280, 720);
  // The colour camera case needs a depth image laid out in that camera's pixels, so the warped
  // image serves as its input.
  ASSERT_TRUE(t.DepthImageToColorCamera(depth, *d2c));
  struct Case {
    CalibrationType camera;
    const Image* depth;
  };
  for (const Case c : {Case{CalibrationType::Depth, &depth}, Case{CalibrationType::Color, d2c.get()}}) {
    const int w = c.depth->GetWidthPixels(), h = c.depth->GetHeightPixels();
    // A point is three int16 values, x, y and z, hence 6 bytes a pixel. The Custom format has no
    // pixel size of its own, so the stride must be given.
    auto xyz = Image::Create(ImageFormat::Custom, w, h, 6 * w);
    ASSERT_TRUE(xyz);
    ASSERT_TRUE(t.DepthImageToPointCloud(*c.depth, c.camera, *xyz));
    int checked = 0;
    for (int v = 0; v < h; v += 13) {
      for (int u = 0; u < w; u += 11) {
        const uint16_t d = c.depth->Row<uint16_t>(v)[u];
        const int16_t* q = xyz->Row<int16_t>(v) + 3 * u;
        Float3 p;
        // Pixels without depth, and those outside the lens model, are marked by z = 0, so readers
        // of the cloud must test z before using x and y.
        if (d == 0 || f.calib.Convert2DTo3D({float(u), float(v)}, d, c.camera, c.camera, p) != ConversionResult::Valid) {
          EXPECT_EQ(q[2], 0);
          continue;
        }
        ++checked;
        EXPECT_NEAR(q[0], p.x, 1.0f);
        EXPECT_NEAR(q[1], p.y, 1.0f);
        // z is the input depth itself and must match exactly, while x and y are computed and
        // stored as whole millimetres, hence their tolerance of 1.
        EXPECT_EQ(q[2], d);
      }
    }
    EXPECT_GT(checked, 500);
  }
}

TEST(Transformation, RefusesWrongImages) {
  Frame f = SceneFrame();
  ASSERT_TRUE(f.capture);
  Transformation t(f.calib);
  const Image& depth = *f.capture->GetDepthImage();
  // Has the right format but half the width and height of the calibrated depth mode, so its size
  // is the sole reason for the refusal.
  auto small = Image::Create(ImageFormat::Depth16, 320, 288);
  auto colorSized = Image::Create(ImageFormat::Depth16, 1280, 720);
  auto wrongFormat = Image::Create(ImageFormat::Ir16, 1280, 720);
  auto custom8 = Image::Create(ImageFormat::Custom8, 640, 576);
  // The 8-bit custom input fits the depth image; the refusal comes from the output having 16 bits,
  // as both custom images must share a format.
  auto custom16Out = Image::Create(ImageFormat::Custom16, 1280, 720);
  // At 4 bytes a pixel a row has room for two int16 values, where a point needs three.
  auto narrow = Image::Create(ImageFormat::Custom, 640, 576, 4 * 640);
  EXPECT_FALSE(t.DepthImageToColorCamera(*small, *colorSized));
  EXPECT_FALSE(t.DepthImageToColorCamera(depth, *wrongFormat));
  EXPECT_FALSE(t.DepthImageToColorCameraCustom(depth, *custom8, *colorSized, *custom16Out, Interpolation::Linear, 0));
  EXPECT_FALSE(t.ColorImageToDepthCamera(depth, *colorSized, *custom8));
  EXPECT_FALSE(t.DepthImageToPointCloud(depth, CalibrationType::Depth, *narrow));
  EXPECT_FALSE(t.DepthImageToPointCloud(depth, CalibrationType::Gyro, *narrow));
}

// Images own a buffer of height x stride; bad sizes and strides give no image.
TEST(Image, CreateChecksSizeAndStride) {
  struct Case {
    ImageFormat format;
    int w, h, stride;
    bool ok;
    size_t size;
  };
  // A stride of 0 asks for the smallest one: 640 x 2 bytes x 576 rows. Explicit strides may pad,
  // so 20 bytes for 4 BGRA pixels (16 needed) gives 40 in two rows, but 6 bytes for 4 depth pixels
  // (8 needed) is refused. NV12 adds half a plane of chroma: 16 + 8 = 24. MJPG and Custom have no
  // derivable row length, so 0 fails for them, as do a width of 0 and one of 65536.
  for (const Case c : {Case{ImageFormat::Depth16, 640, 576, 0, true, 640u * 576 * 2},
                       Case{ImageFormat::ColorBgra32, 4, 2, 20, true, 40},
                       Case{ImageFormat::ColorNv12, 4, 4, 0, true, 24},
                       Case{ImageFormat::Depth16, 4, 2, 6, false, 0},
                       Case{ImageFormat::ColorMjpg, 4, 2, 0, false, 0},
                       Case{ImageFormat::Custom, 4, 2, 0, false, 0},
                       Case{ImageFormat::Custom8, 0, 2, 0, false, 0},
                       Case{ImageFormat::Custom8, 1 << 16, 2, 0, false, 0}}) {
    auto image = Image::Create(c.format, c.w, c.h, c.stride);
    EXPECT_EQ(bool(image), c.ok) << static_cast<int>(c.format) << " " << c.w << "x" << c.h << " / " << c.stride;
    if (image) {
      EXPECT_EQ(image->GetSize(), c.size);
    }
  }
  // Set by the release callback, and to true just when it receives the original pointer. The inner
  // scope ends the image's life before the flag is read.
  bool released = false;
  uint8_t bytes[16] = {};
  {
    auto borrowed = Image::CreateFromBuffer(ImageFormat::Custom8, 4, 4, 4, bytes, sizeof bytes,
                                            [&](uint8_t* b) { released = b == bytes; });
    ASSERT_TRUE(borrowed);
    EXPECT_EQ(borrowed->GetBuffer(), bytes);
    // Five rows of 4 bytes need 20, more than the 16 supplied.
    EXPECT_FALSE(Image::CreateFromBuffer(ImageFormat::Custom8, 4, 5, 4, bytes, sizeof bytes, nullptr));
  }
  EXPECT_TRUE(released);
}

}  // namespace
}  // namespace orvane::k4a

namespace orvane::k4a {
namespace {

// The batch projector answers as ProjectToPixel, inside and outside the lens model.
TEST(Projector, AgreesWithProjectToPixel) {
  Calibration calib;
  ASSERT_TRUE(sim::MakeCalibration(DepthMode::WfovUnbinned, ColorResolution::R1080p, calib));
  for (const Intrinsics* intr : {&calib.depthCameraCalibration.intrinsics, &calib.colorCameraCalibration.intrinsics}) {
    // Built once for each lens and then reused for the whole grid of points.
    const Projector projector(*intr);
    int valid = 0, invalid = 0;
    // x and y are slopes at a depth of 1000 mm, so 3.0 is about 72 degrees off the axis. That
    // reaches past the valid range of both lenses, giving points on either side of the limit.
    for (float x = -3.0f; x <= 3.0f; x += 0.05f) {
      for (float y = -2.5f; y <= 2.5f; y += 0.05f) {
        const Float3 p{x * 1000.0f, y * 1000.0f, 1000.0f};
        Float2 expected, got;
        const bool ok = ProjectToPixel(*intr, p, expected) == ConversionResult::Valid;
        // The verdicts must agree before any pixel is compared, since got has no meaning for a
        // refused point.
        ASSERT_EQ(projector.Project(p, got), ok) << x << ", " << y;
        if (!ok) {
          ++invalid;
          continue;
        }
        ++valid;
        EXPECT_NEAR(got.x, expected.x, 0.01f);
        EXPECT_NEAR(got.y, expected.y, 0.01f);
      }
    }
    // Both counts are needed: a projector that refused or accepted everything could otherwise
    // agree by accident of the grid.
    EXPECT_GT(valid, 1000);
    EXPECT_GT(invalid, 100);
    Float2 px;
    // A point behind the camera has no image, although dividing by its negative z would yield the
    // centre of the lens.
    EXPECT_FALSE(projector.Project({0, 0, -1}, px));
  }
}

}  // namespace
}  // namespace orvane::k4a
