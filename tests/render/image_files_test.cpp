/*
 * Saves small pictures under various file names and reads them back, to check that the extension
 * picks the format, that PNG keeps rows and channels exactly, and that refused saves report
 * failure.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/image/ImageCodec.h"
#include "render/ImageFiles.h"

namespace orvane::render::test {
namespace {

// A file that cannot be opened yields an empty vector, which the decoding checks then reject.
std::vector<std::uint8_t> ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ImageFiles, PngAndJpegFilesReadBackWithRowsInPlace) {
  Texture2D picture(3, 2, TextureFormat::BGRA32);
  picture.SetPixel32(0, 0, {255, 0, 0, 255});     // bottom-left
  picture.SetPixel32(2, 1, {0, 0, 255, 128});     // top-right, half transparent
  picture.SetPixel32(1, 1, {10, 200, 30, 255});
  // The process id keeps test runs in parallel out of each other's folder.
  const auto dir = std::filesystem::temp_directory_path() / ("orvane_image_files_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);

  // The upper-case extension also checks that case does not matter.
  ASSERT_TRUE(SaveImage((dir / "shot.PNG").string(), picture));
  Texture2D png;
  ASSERT_TRUE(ImageCodec::LoadImage(png, ReadFile(dir / "shot.PNG")));
  ASSERT_EQ(png.Width(), 3);
  ASSERT_EQ(png.Height(), 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      const Color32 a = picture.GetPixel32(x, y), b = png.GetPixel32(x, y);
      EXPECT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a) << x << "," << y;
    }

  Texture2D big(32, 16);
  big.Fill(Color(0.2f, 0.4f, 0.8f, 1));
  ASSERT_TRUE(SaveImage((dir / "shot.jpg").string(), big));
  // JPEG is lossy, so the type found in the bytes is checked and not the pixels.
  EXPECT_EQ(ImageCodec::DetectImageType(ReadFile(dir / "shot.jpg")), ImageCodec::ImageFileType::Jpeg);

  EXPECT_FALSE(SaveImage((dir / "shot.bmp").string(), picture));
  EXPECT_FALSE(SaveImage((dir / "noextension").string(), picture));
  EXPECT_FALSE(SaveImage((dir / "empty.png").string(), Texture2D()));
  EXPECT_FALSE(std::filesystem::exists(dir / "shot.bmp"));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orvane::render::test
