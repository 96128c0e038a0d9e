// The recorder screen's backdrop setting: off, the sensor's room; on, the picture behind the
// visitor cut out by background removal; an unreadable picture falls back to the room.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <string>
#include <unistd.h>

#include "app/booth/Backdrop.h"
#include "app/booth/BoothScreens.h"
#include "components/BackgroundRemovalImage.h"
#include "engine/Engine.h"
#include "engine/Files.h"
#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "engine/graphics/Texture2D.h"
#include "engine/ui/Graphic.h"
#include "kinect/KinectInterop.h"
#include "kinect/KinectManager.h"
#include "kinect/bgremoval/BackgroundRemovalManager.h"
#include "platform/image/ImageCodec.h"
#include "kinect/sensors/SensorDevices.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// Each test gets its own engine and a folder with a small picture. The backdrop setting has to be
// filled in before the recorder screen is loaded, because the screen is built from it.
class BackdropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folder.
    folder = fs::temp_directory_path() / ("orvane-backdrop-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    picture = (folder / "backdrop.png").string();
    std::vector<uint8_t> rgba(6 * 4 * 4, 0);
    for (size_t i = 0; i < rgba.size(); i += 4) rgba[i] = 200, rgba[i + 3] = 255;  // red
    ASSERT_TRUE(Files::WriteAllBytes(picture, ImageCodec::EncodePng(6, 4, ImageCodec::PngPixels::Rgba8, rgba)));
    engine.SetScreenSize(540, 960);
    // Anything the recorder screen writes to its movie folder lands in the temporary one and goes
    // with it.
    context.settings.movieFolder = folder.string();
  }
  void TearDown() override {
    std::error_code ec;
    // The overload with an error code does not throw, so a failed clean-up cannot fail the test.
    fs::remove_all(folder, ec);
  }
  void OpenRecorder() {
    RegisterBoothScreens(engine, context);
    engine.LoadScreen(kBoothRecorderScreen);
    engine.Step(0.02);
  }

  Engine engine;
  BoothContext context;
  ScopedLogCapture log;
  fs::path folder;
  std::string picture;
};

TEST_F(BackdropTest, OffByDefaultTheRoomIsShown) {
  OpenRecorder();
  // The backdrop object must be missing altogether, not just hidden, and the last check makes sure
  // that no removal runs unseen.
  EXPECT_EQ(engine.Find("BackgroundCanvas/Backdrop"), nullptr);
  SceneObject* color = engine.Find("BackgroundCanvas/ColorImage");
  ASSERT_NE(color, nullptr);
  EXPECT_NE(color->GetComponent<BackgroundColorImage>(), nullptr);
  EXPECT_EQ(color->GetComponent<BackgroundRemovalImage>(), nullptr);
  EXPECT_TRUE(engine.FindObjectsOfType<BackgroundRemovalManager>().empty());
}

TEST_F(BackdropTest, OnThePictureIsBehindTheCutOutVisitor) {
  context.settings.backdropImage = picture;
  OpenRecorder();
  SceneObject* backdrop = engine.Find("BackgroundCanvas/Backdrop");
  ASSERT_NE(backdrop, nullptr);
  const Texture* shown = backdrop->GetComponent<RawImage>()->texture;
  ASSERT_NE(shown, nullptr);
  // The width of 6 and the red of 200 identify the picture written in SetUp, so a placeholder
  // texture would not pass.
  EXPECT_EQ(shown->Width(), 6);
  EXPECT_EQ(shown->GetPixel32(0, 0).r, 200);
  SceneObject* visitor = engine.Find("BackgroundCanvas/ColorImage");
  ASSERT_NE(visitor, nullptr);
  auto* cutOut = visitor->GetComponent<BackgroundRemovalImage>();
  ASSERT_NE(cutOut, nullptr);
  ASSERT_NE(cutOut->removal, nullptr);
  EXPECT_TRUE(cutOut->removal->applyMedianFilter) << "the booth's chain";
  // Without a tracking manager the removal does not start and the visitor widget stays empty.
  EXPECT_FALSE(cutOut->removal->IsBackgroundRemovalInited());
  // An empty widget leaves the picture alone on screen; the uncut camera image must not stand in
  // for the cut-out.
  EXPECT_EQ(visitor->GetComponent<RawImage>()->texture, nullptr);
}

TEST_F(BackdropTest, AnUnreadablePictureShowsTheRoom) {
  const std::string broken = (folder / "broken.png").string();
  // The file exists and can be opened, so it is the decoding that fails here and not the search
  // for the file.
  ASSERT_TRUE(Files::WriteAllText(broken, "not a picture"));
  context.settings.backdropImage = broken;
  OpenRecorder();
  EXPECT_EQ(engine.Find("BackgroundCanvas/Backdrop"), nullptr);
  EXPECT_NE(engine.Find("BackgroundCanvas/ColorImage")->GetComponent<BackgroundColorImage>(), nullptr);
  EXPECT_TRUE(log.Contains("cannot be read"));
}

// On the simulated device: the visitor widget gets the cut-out, opaque on the visitor and clear
// over the room, in front of the picture.
TEST_F(BackdropTest, TheSimulatedVisitorIsCutOutOverThePicture) {
  // This path is shared by the whole process, so it is set before tracking starts and cleared
  // again at the end.
  KinectInterop::persistentDataPath = folder.string();
  const std::string scene = (folder / "scene.json").string();
  ASSERT_TRUE(Files::WriteAllText(
      scene, R"({"clock": "step", "tracker": {"latencyMs": 0}, "visitors": [{"motion": "stand", "position": [0, 2]}]})"));
  std::string error;
  bool badString = false;
  context.settings.backdropImage = picture;
  RegisterBoothScreens(engine, context);
  // OpenRecorder is not used here because the tracking manager has to exist before the screen
  // loads: without one the removal does not start.
  KinectManager* manager = CreateBoothTracking(engine, context.settings, "simulated:" + scene, error, badString);
  ASSERT_TRUE(manager && manager->IsInitialized()) << error;
  engine.LoadScreen(kBoothRecorderScreen);
  const Texture* shown = nullptr;
  // The loop ends with the first cut-out and gives up after 400 rounds, which is 20 s of engine
  // time and at least 2 s of real time. The short sleep lets work on other threads catch up.
  for (int i = 0; i < 400 && !shown; ++i) {
    engine.Step(0.05);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    shown = engine.Find("BackgroundCanvas/ColorImage")->GetComponent<RawImage>()->texture;
  }
  ASSERT_NE(shown, nullptr) << "no cut-out was shown";
  // Opaque pixels are the visitor's: a minority of the picture, around its middle column.
  int opaque = 0, middle = 0;
  for (int y = 0; y < shown->Height(); ++y)
    for (int x = 0; x < shown->Width(); ++x) {
      if (shown->GetPixel32(x, y).a < 128) continue;
      ++opaque;
      // Counts the opaque pixels in the middle third: at a width of 600 these are the columns 201
      // to 399.
      middle += std::abs(x - shown->Width() / 2) < shown->Width() / 6;
    }
  // The picture is still read below through a plain pointer. The removal stops on the first engine
  // step after the sensors do, so no step may come before those checks.
  manager->StopDepthSensors();
  ReleaseSensorDevices();
  KinectInterop::persistentDataPath.clear();
  const int pixels = shown->Width() * shown->Height();
  // For 1000 x 500 pixels the visitor must cover more than 10000 and fewer than 166666. An empty
  // mask fails the lower bound and an uncut room the upper one.
  EXPECT_GT(opaque, pixels / 50);
  EXPECT_LT(opaque, pixels / 3);
  EXPECT_GT(middle, opaque * 9 / 10);
  EXPECT_EQ(shown->GetPixel32(0, 0).a, 0);
  EXPECT_NE(engine.Find("BackgroundCanvas/Backdrop")->GetComponent<RawImage>()->texture, nullptr);
}

}  // namespace
}  // namespace orvane
