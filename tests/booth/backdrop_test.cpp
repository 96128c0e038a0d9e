// The recorder screen's backdrop setting: off, the sensor's room; on, the picture behind the
// visitor cut out by background removal; an unreadable picture falls back to the room.
#include <gtest/gtest.h>

#include <filesystem>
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
#include "kinect/bgremoval/BackgroundRemovalManager.h"
#include "platform/image/ImageCodec.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

class BackdropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() / ("orvane-backdrop-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    picture = (folder / "backdrop.png").string();
    std::vector<uint8_t> rgba(6 * 4 * 4, 0);
    for (size_t i = 0; i < rgba.size(); i += 4) rgba[i] = 200, rgba[i + 3] = 255;  // red
    ASSERT_TRUE(Files::WriteAllBytes(picture, ImageCodec::EncodePng(6, 4, ImageCodec::PngPixels::Rgba8, rgba)));
    engine.SetScreenSize(540, 960);
    context.settings.movieFolder = folder.string();
  }
  void TearDown() override {
    std::error_code ec;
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
  EXPECT_EQ(visitor->GetComponent<RawImage>()->texture, nullptr);
}

TEST_F(BackdropTest, AnUnreadablePictureShowsTheRoom) {
  const std::string broken = (folder / "broken.png").string();
  ASSERT_TRUE(Files::WriteAllText(broken, "not a picture"));
  context.settings.backdropImage = broken;
  OpenRecorder();
  EXPECT_EQ(engine.Find("BackgroundCanvas/Backdrop"), nullptr);
  EXPECT_NE(engine.Find("BackgroundCanvas/ColorImage")->GetComponent<BackgroundColorImage>(), nullptr);
  EXPECT_TRUE(log.Contains("cannot be read"));
}

}  // namespace
}  // namespace orvane
