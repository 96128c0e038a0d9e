// orvane ui-preview: a widget test screen drawn headless at the asked size; unknown screens
// are refused with the list of screens.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cli_run.h"
#include "engine/graphics/Texture2D.h"
#include "platform/image/ImageCodec.h"

namespace orvane {
namespace {

using clitest::RunCli;

class UiPreviewCliTest : public clitest::DataDirTest {
 protected:
  UiPreviewCliTest() : DataDirTest("ui-preview") {
    // The GL driver keeps a few bytes at shutdown that a leak checker would report.
    const char* asan = std::getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", ((asan ? std::string(asan) + ":" : std::string()) + "detect_leaks=0").c_str(), 1);
  }
};

TEST_F(UiPreviewCliTest, DialoguesAreDrawnAtTheAskedSize) {
  const auto out = dir / "dialogues.png";
  const auto r = RunCli("ui-preview dialogues --size 320x200 --out '" + out.string() + "'");
  ASSERT_EQ(r.exitCode, 0) << r;
  Texture2D picture;
  const std::string bytes = clitest::ReadWholeFile(out);
  ASSERT_TRUE(ImageCodec::LoadImage(picture, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}));
  ASSERT_EQ(picture.Width(), 320);
  ASSERT_EQ(picture.Height(), 200);
  // The top dialogue's panel (light grey) and its half-filled progress bar (green) show; the
  // background far from the dialogues lies under three shades and is dark.
  int panel = 0, bar = 0;
  for (const Color32& p : picture.GetPixels32()) {
    panel += p.r > 230 && p.r == p.g && p.g == p.b;
    bar += p.g > 150 && p.r < 100 && p.b < 100;
  }
  EXPECT_GT(panel, 320 * 200 / 10);
  EXPECT_GT(bar, 100);
  const Color32 corner = picture.GetPixel32(2, 2);
  EXPECT_LT(corner.r + corner.g + corner.b, 3 * 60);
}

TEST_F(UiPreviewCliTest, UnknownScreenIsAWrongInvocation) {
  const auto r = RunCli("ui-preview nowhere --out '" + (dir / "x.png").string() + "'");
  EXPECT_EQ(r.exitCode, 2) << r;
  for (const char* screen : {"dialogues", "login", "visitor", "widgets", "selectors"})
    EXPECT_NE(r.err.find(screen), std::string::npos) << screen << "\n" << r;
  EXPECT_FALSE(std::filesystem::exists(dir / "x.png"));
}

// The picture's name and folder are checked before anything is drawn, and the error says which
// is wrong; `render` takes its --out the same way.
TEST_F(UiPreviewCliTest, OutputsThatCannotBeWrittenSayWhy) {
  const std::string missing = (dir / "no-such-folder" / "x.png").string();
  const struct {
    std::string out;
    int exitCode;
    std::string error;
  } cases[] = {
      {missing, 1, "error: cannot write " + missing + ": the folder " + (dir / "no-such-folder").string() + " does not exist"},
      {(dir / "x.gif").string(), 2, "error: --out: the name must end in .png, .jpg or .jpeg, not " + (dir / "x.gif").string()},
  };
  for (const auto& c : cases) {
    for (const std::string command : {"ui-preview dialogues", "render lines.txt --model Clothing/0000"}) {
      const auto r = RunCli(command + " --out '" + c.out + "'");
      EXPECT_EQ(r.exitCode, c.exitCode) << command << "\n" << r;
      EXPECT_EQ(r.err.substr(0, c.error.size()), c.error) << command << "\n" << r;
    }
  }
}

}  // namespace
}  // namespace orvane
