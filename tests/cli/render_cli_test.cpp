// orvane render: a built-in garment driven by replayed body lines drawn headless over the
// background where the user stands in the colour image, landscape and portrait; wrong
// invocations are refused.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "StandingBody.h"
#include "cli_run.h"
#include "engine/graphics/Texture2D.h"
#include "kinect/BodyData.h"
#include "kinect/KinectInterop.h"
#include "platform/image/ImageCodec.h"
#include "render/VirtualDisplay.h"

namespace orvane {
namespace {

using namespace KinectInterop;
using clitest::RunCli;

// The dummy sensor's colour camera: vertical view in degrees.
constexpr double kColorVerticalFov = 61.73675537109375;

// A standing user with the pelvis at `pelvis` (sensor space, metres), arms held out sideways.
std::string Line(uint64_t time, const Vector3& pelvis) {
  const BodyData body = clitest::StandingBody(7, pelvis, 0.52f);
  float now = 0;
  return GetBodyFrameAsCsv({body}, 1, time, Vector3(1, 1, 1), now, ';');
}

// Where the garment lies in a picture: every pixel not of the background colour.
struct Coverage {
  int count = 0;
  double meanX = 0;
  int top = 1 << 30, bottom = -1, left = 1 << 30, right = -1;  // rows from the top
};

Coverage Garment(const Texture2D& tex, Color32 background) {
  Coverage c;
  for (int y = 0; y < tex.Height(); ++y)
    for (int x = 0; x < tex.Width(); ++x) {
      const Color32 p = tex.GetPixel32(x, tex.Height() - 1 - y);
      if (p.r == background.r && p.g == background.g && p.b == background.b) continue;
      ++c.count;
      c.meanX += x;
      c.top = std::min(c.top, y), c.bottom = std::max(c.bottom, y);
      c.left = std::min(c.left, x), c.right = std::max(c.right, x);
    }
  if (c.count) c.meanX /= c.count;
  return c;
}

class RenderCliTest : public clitest::DataDirTest {
 protected:
  RenderCliTest() : DataDirTest("render") {
    // Shutting the GL driver down at the program's end leaves a few bytes inside the driver that
    // the leak checker of a sanitizer build reports; the renderer's own tests keep their context
    // and are leak-checked. Elsewhere the variable has no effect.
    const char* asan = std::getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", ((asan ? std::string(asan) + ":" : std::string()) + "detect_leaks=0").c_str(), 1);
  }
  std::string Write(const Vector3& pelvis, int frames = 3) {
    const auto path = dir / "lines.txt";
    std::ofstream out(path);
    for (int i = 0; i < frames; ++i) out << Line(100 + 100 * i, pelvis) << "\n";
    return path.string();
  }
  Texture2D Load(const std::string& name) {
    Texture2D tex;
    const std::string bytes = clitest::ReadWholeFile(dir / name);
    EXPECT_TRUE(ImageCodec::LoadImage(tex, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}))
        << name << " is not an image";
    return tex;
  }
};

// The pelvis seen by a camera at the sensor with the colour camera's vertical view, the image
// filling the frame's height: pixel column and row from the top.
void ExpectGarmentOnPelvis(const Texture2D& tex, const Vector3& pelvis, const std::string& what) {
  const double w = tex.Width(), h = tex.Height();
  const double f = h / 2 / std::tan(kColorVerticalFov / 2 * M_PI / 180);
  const double px = w / 2 + f * pelvis.x / pelvis.z, py = h / 2 - f * pelvis.y / pelvis.z;
  const Coverage g = Garment(tex, {128, 128, 128, 255});
  ASSERT_GT(g.count, w * h / 200) << what << ": hardly any garment drawn";
  EXPECT_NEAR(g.meanX, px, w * 0.03) << what;
  // A shirt: its hem near the hips, its body above them, no wider than outstretched arms.
  EXPECT_NEAR(g.bottom, py, h * 0.08) << what;
  EXPECT_LT(g.top, py - h * 0.15) << what;
  EXPECT_GT(g.top, py - h * 0.5) << what;
  const double reach = f * 0.9 / pelvis.z;
  EXPECT_GT(g.left, px - reach) << what;
  EXPECT_LT(g.right, px + reach) << what;
}

TEST_F(RenderCliTest, GarmentIsDrawnOverTheUserOnGreyLandscapeAndPortrait) {
  struct Case {
    Vector3 pelvis;
    std::string args;
    int width, height;
  };
  const std::vector<Case> cases = {
      {{0.0f, 0.0f, 2.0f}, "", 1280, 720},
      {{0.4f, 0.1f, 2.5f}, "--size 640x360", 640, 360},
      {{-0.3f, 0.0f, 2.0f}, "--portrait", 1080, 1920},
      {{0.2f, -0.1f, 2.0f}, "--size 360x640", 360, 640},  // taller than wide: portrait framing
  };
  for (const Case& c : cases) {
    const std::string lines = Write(c.pelvis);
    const std::string out = (dir / "out.png").string();
    const auto r = RunCli("render " + lines + " --model Clothing/0000 --out " + out + " " + c.args);
    ASSERT_EQ(r.exitCode, 0) << c.args << "\n" << r;
    const Texture2D tex = Load("out.png");
    ASSERT_EQ(tex.Width(), c.width) << c.args;
    ASSERT_EQ(tex.Height(), c.height) << c.args;
    ExpectGarmentOnPelvis(tex, c.pelvis, c.args.empty() ? "default" : c.args);
  }
}

TEST_F(RenderCliTest, BackgroundImageFillsTheFrameBehindTheGarment) {
  // A 16:9 picture of one colour, so any pixel not of it is garment.
  Texture2D picture(64, 36);
  std::vector<Color32> green(64 * 36, Color32{20, 160, 40, 255});
  picture.SetPixels32(green);
  const auto png = ImageCodec::EncodeToJPG(picture, 100);  // decoded colours may shift a little
  ASSERT_FALSE(png.empty());
  std::ofstream(dir / "bg.jpg", std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
  Texture2D decoded;
  ASSERT_TRUE(ImageCodec::LoadImage(decoded, png));
  const Color32 bg = decoded.GetPixel32(32, 18);

  const std::string lines = Write({0.0f, 0.0f, 2.0f}, 5);
  const auto r = RunCli("render " + lines + " --model Clothing/0000 --frame 2 --size 320x180 --background " +
                        (dir / "bg.jpg").string() + " --out " + (dir / "out.png").string());
  ASSERT_EQ(r.exitCode, 0) << r;
  const Texture2D tex = Load("out.png");
  ASSERT_EQ(tex.Width(), 320);
  const Coverage g = Garment(tex, bg);
  EXPECT_GT(g.count, 320 * 180 / 200);
  EXPECT_LT(g.count, 320 * 180 / 4) << "the background does not fill the frame";
  EXPECT_NEAR(g.meanX, 160, 10);
}

// With --window the frames are shown in a window on a display of our own: the last one shown is
// the picture written, and the same as drawn headless.
TEST_F(RenderCliTest, WindowShowsTheFramesDrawnHeadless) {
  const std::string xvfb = render::test::FindInPath("Xvfb");
  if (xvfb.empty()) {
    const char* off = std::getenv("ORVANE_NO_DISPLAY_TESTS");
    if (off && std::string(off) == "1") GTEST_SKIP() << "Xvfb missing; ORVANE_NO_DISPLAY_TESTS=1";
    FAIL() << "Xvfb is not installed (scripts/setup installs it; ORVANE_NO_DISPLAY_TESTS=1 skips this test)";
  }
  // Thirty-one equal frames: the window stays up for a second while the display is watched.
  const std::string lines = Write({0.1f, 0.0f, 2.0f}, 31);
  const std::string args = "render " + lines + " --model Clothing/0000 --frame 30 --size 320x180 --out ";
  const auto headless = RunCli(args + (dir / "headless.png").string());
  ASSERT_EQ(headless.exitCode, 0) << headless;

  const Texture2D drawn = Load("headless.png");
  ASSERT_GT(Garment(drawn, {128, 128, 128, 255}).count, 320 * 180 / 200);
  // Pixels of `a` further than 2 apart in a channel from those of `b`.
  const auto differing = [](const Texture2D& a, const Texture2D& b) {
    int n = 0;
    for (int y = 0; y < 180; ++y)
      for (int x = 0; x < 320; ++x) {
        const Color32 p = a.GetPixel32(x, y), q = b.GetPixel32(x, y);
        n += std::abs(p.r - q.r) > 2 || std::abs(p.g - q.g) > 2 || std::abs(p.b - q.b) > 2;
      }
    return n;
  };

  render::test::VirtualDisplay display(xvfb);
  ASSERT_EQ(display.Error(), "");
  std::atomic<bool> finished{false};
  clitest::CliResult windowed;
  std::thread run([&] {
    windowed = RunCli(args + (dir / "window.png").string() + " --window");
    finished = true;
  });
  int fewest = 320 * 180;
  while (!finished) {
    Texture2D shown;
    if (display.Read(320, 180, shown)) fewest = std::min(fewest, differing(shown, drawn));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  run.join();
  ASSERT_EQ(windowed.exitCode, 0) << windowed;
  EXPECT_LT(differing(Load("window.png"), drawn), 320 * 180 / 1000) << "the window's frame is not the headless one";
  EXPECT_LT(fewest, 320 * 180 / 1000) << "the display never showed the frame drawn headless";
}

TEST_F(RenderCliTest, WrongInvocationsAndMissingInputsAreRefused) {
  const std::string lines = Write({0.0f, 0.0f, 2.0f});
  const std::string out = " --out " + (dir / "x.png").string();
  struct Case {
    std::string args;
    int exit;
  };
  const std::vector<Case> cases = {
      {lines + out, 2},                                               // no model
      {lines + " --model Clothing/0000", 2},                           // no output
      {lines + " --model Clothing/0000 --size 12x" + out, 2},
      {lines + " --model Clothing/0000 --size 0x10" + out, 2},
      {lines + " --model Clothing/0000 --size 99999x10" + out, 2},
      {lines + " --model Clothing/0000 --size 640x360 --portrait" + out, 2},
      {lines + " --model Clothing/0000 --frame -3" + out, 2},
      {lines + " --model Clothing/9999" + out, 1},                     // no such garment
      {lines + " --model " + (dir / "none.fbx").string() + out, 1},
      {(dir / "none.txt").string() + " --model Clothing/0000" + out, 1},
      {lines + " --model Clothing/0000 --frame 3" + out, 1},           // the file has frames 0..2
      {lines + " --model Clothing/0000 --background " + lines + out, 1},  // not an image
  };
  for (const Case& c : cases) {
    const auto r = RunCli("render " + c.args);
    EXPECT_EQ(r.exitCode, c.exit) << c.args << "\n" << r;
    EXPECT_NE(r.err.find("error:"), std::string::npos) << c.args;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "x.png"));
}

}  // namespace
}  // namespace orvane
