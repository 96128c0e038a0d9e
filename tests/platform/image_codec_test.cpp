/*
 * Checks encoding textures to JPEG and PNG and loading such files back. Some results are read with
 * TurboJPEG or libpng directly, so an error made alike by encoder and loader, such as a flipped
 * picture, can't cancel out. Textures count y from the bottom while files store the top row first,
 * which is why the pictures differ between top and bottom. The refusal tests load into a small 4 x
 * 4 texture and expect it to keep its size.
 */
#include "platform/image/ImageCodec.h"
#include "platform/crafted_jpeg.h"

#include <gtest/gtest.h>
#include <png.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <cstring>

namespace orvane::ImageCodec {
namespace {

// Left half red, right half blue; the top row of the picture (y = height - 1) green.
Texture2D TestImage(int width, int height, TextureFormat format = TextureFormat::BGRA32) {
  Texture2D t(width, height, format);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      Color32 c = x < width / 2 ? Color32{255, 0, 0, 255} : Color32{0, 0, 255, 255};
      // Overrides both halves. At height 48 it covers y = 40 to 47; at height 8 or less it covers
      // the whole picture, so the 4 x 4 textures used below are plain green.
      if (y >= height - 8) c = Color32{0, 255, 0, 255};
      t.SetPixel32(x, y, c);
    }
  }
  return t;
}

// Alpha is left out of the comparison, so tests that care about it check it themselves.
void ExpectNear(Color32 a, Color32 b, int tolerance, const char* where) {
  EXPECT_NEAR(a.r, b.r, tolerance) << where;
  EXPECT_NEAR(a.g, b.g, tolerance) << where;
  EXPECT_NEAR(a.b, b.b, tolerance) << where;
}

TEST(ImageCodec, JpegRoundTripKeepsSizeColoursAndOrientationInEveryFormat) {
  const auto jpeg = EncodeToJPG(TestImage(64, 48), 95);
  ASSERT_FALSE(jpeg.empty());
  EXPECT_EQ(DetectImageType(jpeg), ImageFileType::Jpeg);

  // The file's first row is the texture's top row.
  tjhandle tj = tjInitDecompress();
  std::vector<uint8_t> rgb(64 * 48 * 3);
  // Pitch 0 means tightly packed rows, and without a bottom-up flag row 0 of the buffer is the
  // first row in the file.
  ASSERT_EQ(tjDecompress2(tj, jpeg.data(), jpeg.size(), rgb.data(), 64, 0, 48, TJPF_RGB, 0), 0);
  tjDestroy(tj);
  // Green of the first pixel. An upside-down file would start with the red half's bottom row: high
  // in rgb[0], low here.
  EXPECT_GT(rgb[1], 200);
  EXPECT_LT(rgb[0], 60);

  for (TextureFormat format : {TextureFormat::BGRA32, TextureFormat::RGBA32, TextureFormat::ARGB32,
                               TextureFormat::RGB24, TextureFormat::RGBAFloat}) {
    SCOPED_TRACE(std::string(TextureFormatName(format)));
    // Starts at another size than the file's 64 x 48, so loading has to resize the texture yet
    // keep its format.
    Texture2D decoded(8, 8, format);
    ASSERT_TRUE(LoadImage(decoded, jpeg));
    EXPECT_EQ(decoded.Width(), 64);
    EXPECT_EQ(decoded.Height(), 48);
    EXPECT_EQ(decoded.Format(), format);
    // The points lie some pixels inside their colour areas, and the wide tolerance allows for JPEG
    // loss near the edges.
    ExpectNear(decoded.GetPixel32(4, 4), {255, 0, 0, 255}, 40, "left");
    ExpectNear(decoded.GetPixel32(60, 4), {0, 0, 255, 255}, 40, "right");
    ExpectNear(decoded.GetPixel32(30, 46), {0, 255, 0, 255}, 40, "top");
  }
  Texture2D bgra(1, 1, TextureFormat::BGRA32);
  ASSERT_TRUE(LoadImage(bgra, jpeg));
  // Raw bytes are checked because GetPixel32 hides the channel order. Rows are packed, so x = 4, y
  // = 4 starts at byte (4 * 64 + 4) * 4 = 1040.
  const uint8_t* p = bgra.RawData().data() + (4 * 64 + 4) * 4;  // a red pixel, stored blue first
  EXPECT_LT(p[0], 40);
  EXPECT_GT(p[2], 215);
  EXPECT_EQ(p[3], 255);
}

TEST(ImageCodec, QualityIsClampedAndChangesTheSize) {
  const Texture2D image = TestImage(96, 64);
  const auto low = EncodeToJPG(image, 1);
  const auto high = EncodeToJPG(image, 100);
  EXPECT_LT(low.size(), high.size());
  // Compares whole files: -5 has to act as 1, and 400 as 100, byte for byte.
  EXPECT_EQ(EncodeToJPG(image, -5), low);
  EXPECT_EQ(EncodeToJPG(image, 400), high);
  EXPECT_TRUE(EncodeToJPG(Texture2D(), 75).empty());
  // A grey texture encodes as a one-channel JPEG.
  Texture2D grey(16, 16, TextureFormat::R8);
  grey.Fill(Color(0.5f, 0, 0, 1));
  Texture2D back(1, 1, TextureFormat::R8);
  ASSERT_TRUE(LoadImage(back, EncodeToJPG(grey, 90)));
  // Half of 255 is 127.5, so the tolerance covers rounding as well as JPEG loss.
  EXPECT_NEAR(back.GetPixel32(3, 3).r, 128, 3);
}

// The width a file's header names.
int DecodedWidth(const std::vector<uint8_t>& data) {
  // A PNG has an 8-byte signature, then a 4-byte length and the 4-byte IHDR tag, so the width is
  // at bytes 16 to 19, high byte first: 0, 0, 12, 1 gives 12 * 256 + 1 = 3073.
  if (DetectImageType(data) == ImageFileType::Png) return (data[16] << 24) | (data[17] << 16) | (data[18] << 8) | data[19];
  tjhandle tj = tjInitDecompress();
  int w = 0, h = 0, sub = 0, cs = 0;
  EXPECT_EQ(tjDecompressHeader3(tj, data.data(), data.size(), &w, &h, &sub, &cs), 0);
  tjDestroy(tj);
  return w;
}

// Every layout round-trips exactly through the library's reader, top row first; 16-bit samples
// are host-order values.
TEST(ImageCodec, PngEncodesEveryLayoutExactly) {
  const int w = 3, h = 2;
  struct Case {
    PngPixels pixels;
    png_uint_32 readFormat;
    std::size_t bytesPerPixel;
  };
  for (const Case& c : {Case{PngPixels::Gray8, PNG_FORMAT_GRAY, 1}, Case{PngPixels::Gray16, PNG_FORMAT_LINEAR_Y, 2},
                        Case{PngPixels::Rgba8, PNG_FORMAT_RGBA, 4}}) {
    std::vector<uint8_t> data(w * h * c.bytesPerPixel);
    if (c.pixels == PngPixels::Gray16) {
      // 258 is 0x0102, so swapped bytes would read back as 513; 0 and 65535 look the same either
      // way and only test the ends of the range.
      const uint16_t values[] = {0, 1, 258, 4000, 40000, 65535};
      std::memcpy(data.data(), values, sizeof values);
    } else {
      // 37 is odd, so the values don't repeat within 256 bytes; a swapped channel, pixel or row
      // therefore shows up. The cast wraps: i = 7 gives 264, stored as 8.
      for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37 + 5);
    }
    const auto png = EncodePng(w, h, c.pixels, data);
    ASSERT_EQ(DetectImageType(png), ImageFileType::Png);
    png_image image;
    std::memset(&image, 0, sizeof image);
    // libpng's simplified reader rejects the struct unless the version is set and the rest is
    // zeroed.
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size()));
    // Has to come after the header read, which sets the format from the file, and before
    // PNG_IMAGE_SIZE, which works out the buffer size from it.
    image.format = c.readFormat;
    std::vector<uint8_t> back(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, back.data(), 0, nullptr));
    EXPECT_EQ(back, data) << static_cast<int>(c.pixels);
    EXPECT_TRUE(EncodePng(w, h, c.pixels, std::span(data).first(data.size() - 1)).empty()) << "one byte short";
  }
}

TEST(ImageCodec, PngDecodesExactlyWithItsTopRowAtTheTop) {
  std::vector<uint8_t> rgba(3 * 2 * 4);
  for (int i = 0; i < 3; ++i) {
    // Pixels 0 to 2 form the first file row and 3 to 5 the second.
    uint8_t* top = &rgba[static_cast<size_t>(i) * 4];
    top[0] = 10, top[1] = 20, top[2] = 30, top[3] = 40;  // first file row
    uint8_t* bottom = &rgba[static_cast<size_t>(3 + i) * 4];
    bottom[0] = 200, bottom[1] = 150, bottom[2] = 100, bottom[3] = 255;
  }
  const auto png = EncodePng(3, 2, PngPixels::Rgba8, rgba);
  EXPECT_EQ(DetectImageType(png), ImageFileType::Png);
  Texture2D t(1, 1, TextureFormat::BGRA32);
  ASSERT_TRUE(LoadImage(t, png));
  EXPECT_EQ(t.Width(), 3);
  EXPECT_EQ(t.Height(), 2);
  // With height 2, y = 1 is the top row. Alpha 40 also shows that colours aren't premultiplied,
  // which would turn 10 into about 2.
  EXPECT_EQ(t.GetPixel32(1, 1), (Color32{10, 20, 30, 40}));
  EXPECT_EQ(t.GetPixel32(2, 0), (Color32{200, 150, 100, 255}));
}

TEST(ImageCodec, BadDataLeavesTheTextureUnchanged) {
  auto jpeg = EncodeToJPG(TestImage(32, 16), 80);
  // SOF0 with a 60000 x 60000 frame: refused before anything that size is allocated.
  auto huge = jpeg;
  // After the two marker bytes come a 2-byte length and a 1-byte precision, so height is at i + 5
  // and width at i + 7. 0xEA60 is 60000, and the loop bound keeps i + 8 inside the file.
  for (size_t i = 0; i + 8 < huge.size(); ++i) {
    if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
      huge[i + 5] = 0xEA, huge[i + 6] = 0x60, huge[i + 7] = 0xEA, huge[i + 8] = 0x60;
      break;
    }
  }
  // In order: no bytes, a bare JPEG start, a JPEG cut inside its first 40 bytes, the oversized
  // frame, a PNG that stops after its first chunk length, and another file type.
  const std::vector<std::vector<uint8_t>> bad = {
      {},
      {0xFF, 0xD8, 0xFF},
      std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 40),
      huge,
      {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13},
      {'G', 'I', 'F', '8', '9', 'a'},
  };
  for (size_t i = 0; i < bad.size(); ++i) {
    Texture2D t = TestImage(4, 4);
    // A copy, since a view of the texture's own storage would change along with it and hide a
    // partial write.
    const auto before = std::vector<uint8_t>(t.RawData().begin(), t.RawData().end());
    EXPECT_FALSE(LoadImage(t, bad[i])) << "case " << i;
    EXPECT_EQ(t.Width(), 4);
    EXPECT_EQ(std::vector<uint8_t>(t.RawData().begin(), t.RawData().end()), before) << "case " << i;
  }
}

// Files whose decoding would cost far more than their size: an image larger than any colour
// camera delivers, data that ends or breaks off early, and progressive files with more scans
// than the decoder's limit (each scan is a pass over the whole image).
TEST(ImageCodec, JpegDecodingIsBoundedInSizeScansAndWarnings) {
  using testjpeg::MakeProgressiveGrey;
  const auto baseline = EncodeToJPG(TestImage(256, 128), 90);
  std::vector<uint8_t> progressive;
  {
    const Texture2D image = TestImage(256, 128, TextureFormat::RGB24);
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    // With a null buffer and size 0 TurboJPEG allocates the output itself, so it is copied out and
    // then released with tjFree.
    ASSERT_EQ(tjCompress2(tj, image.RawData().data(), 256, 0, 128, TJPF_RGB, &out, &outSize, TJSAMP_420, 90,
                          TJFLAG_PROGRESSIVE),
              0);
    progressive.assign(out, out + outSize);
    tjFree(out);
    tjDestroy(tj);
  }
  std::vector<uint8_t> corrupt = baseline;
  // In entropy-coded data 0xFF has to be followed by a stuffed zero or a marker, so a run of it
  // halfway through breaks the stream while the headers stay intact.
  for (size_t i = corrupt.size() / 2; i < corrupt.size() / 2 + 16; ++i) corrupt[i] = 0xFF;

  // Width and height are read only for accepted files, so refused rows leave them out.
  struct Case {
    const char* name;
    std::vector<uint8_t> jpeg;
    bool accepted;
    int width = 0, height = 0;
  };
  // The limit is per side, not per area: 3073 x 3073 has fewer pixels than 4096 x 3072 yet is
  // refused for its short side. For scans, 400 AC scans plus the DC scan pass, while 882 don't.
  // That number is the longest progression the generator can make validly: 63 coefficients times
  // 14 bit steps, ending with s = 881 at band 63, step 13.
  const Case cases[] = {
      {"largest camera image", MakeProgressiveGrey({.width = 4096, .height = 3072}), true, 4096, 3072},
      {"the same upright", MakeProgressiveGrey({.width = 3072, .height = 4096}), true, 3072, 4096},
      {"one column too wide", MakeProgressiveGrey({.width = 4097, .height = 8}), false},
      {"one row too many for the short side", MakeProgressiveGrey({.width = 3073, .height = 3073}), false},
      {"8192 x 8192 header without data", MakeProgressiveGrey({.width = 8192, .height = 8192, .withData = false}),
       false},
      {"headers without data", MakeProgressiveGrey({.width = 256, .height = 256, .withData = false}), false},
      {"baseline cut in half", std::vector<uint8_t>(baseline.begin(), baseline.begin() + baseline.size() / 2), false},
      {"baseline with a run of 0xFF in its data", corrupt, false},
      {"standard progressive", progressive, true, 256, 128},
      {"400 scans", MakeProgressiveGrey({.acScans = 400}), true, 64, 64},
      {"882 scans, a valid progression", MakeProgressiveGrey({.acScans = 882}), false},
      {"one scan 1000 times", MakeProgressiveGrey({.width = 1024, .height = 1024, .acScans = 1000, .repeatOneScan = true}),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Texture2D t = TestImage(4, 4);
    EXPECT_EQ(LoadImage(t, c.jpeg), c.accepted);
    EXPECT_EQ(t.Width(), c.accepted ? c.width : 4);
    EXPECT_EQ(t.Height(), c.accepted ? c.height : 4);
    // The TurboJPEG-made file shows the red, blue and green picture, so it skips the grey check.
    // Pixel (10, 10) exists even in the smallest accepted image, 64 x 64.
    if (c.accepted && c.jpeg != progressive) {
      EXPECT_NEAR(t.GetPixel32(10, 10).g, 128, 2);  // the crafted files are mid grey
    }
  }
}

// PNG has the same cap as JPEG, and a caller's expectation (kind and exact size) is checked
// against the header: what it refuses leaves the texture as it was.
TEST(ImageCodec, ExpectedKindAndSizeAndThePngCapAreCheckedBeforeDecoding) {
  const auto jpeg = EncodeToJPG(TestImage(32, 16), 80);
  const auto png = EncodePng(32, 16, PngPixels::Rgba8, std::vector<uint8_t>(32 * 16 * 4, 90));
  // Only 4097 pixels in total, so a refusal can come only from the long side, whichever way the
  // image lies.
  const auto wide = EncodePng(4097, 1, PngPixels::Rgba8, std::vector<uint8_t>(4097 * 4, 90));
  const auto tall = EncodePng(1, 4097, PngPixels::Rgba8, std::vector<uint8_t>(4097 * 4, 90));
  // Integer division makes the height 48, so one side exceeds 3072 while the other stays far below
  // it. This passes because 3072 limits just the shorter side.
  const auto square = EncodePng(3073, 3073 / 64, PngPixels::Rgba8, std::vector<uint8_t>(3073 * (3073 / 64) * 4, 90));
  struct Case {
    const char* name;
    // A reference, so the vectors above have to outlive the table.
    const std::vector<uint8_t>& data;
    ImageExpectation expected;
    bool accepted;
  };
  // JpegFrame demands both the kind and the exact size: a 32 x 16 PNG fails on kind, while 33 x 16
  // and 16 x 32 fail on size against the same JPEG.
  const Case cases[] = {
      {"JPEG, anything", jpeg, ImageExpectation::Any(), true},
      {"PNG, anything", png, ImageExpectation::Any(), true},
      {"JPEG where a JPEG is wanted", jpeg, ImageExpectation::Jpeg(), true},
      {"PNG where a JPEG is wanted", png, ImageExpectation::Jpeg(), false},
      {"JPEG frame of the expected size", jpeg, ImageExpectation::JpegFrame(32, 16), true},
      {"JPEG frame one column narrower than expected", jpeg, ImageExpectation::JpegFrame(33, 16), false},
      {"JPEG frame turned", jpeg, ImageExpectation::JpegFrame(16, 32), false},
      {"PNG frame of the expected size", png, ImageExpectation::JpegFrame(32, 16), false},
      {"PNG of the expected size", png, {ImageFileType::Png, 32, 16}, true},
      {"PNG one column wider than a camera image", wide, ImageExpectation::Any(), false},
      {"PNG one row taller than a camera image", tall, ImageExpectation::Any(), false},
      {"PNG 3073 wide, within the long side", square, ImageExpectation::Any(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Texture2D t = TestImage(4, 4);
    EXPECT_EQ(LoadImage(t, c.data, c.expected), c.accepted);
    // The expected width comes from the file's own header, so the table needs no size column; a
    // refused file leaves the original 4.
    EXPECT_EQ(t.Width(), c.accepted ? DecodedWidth(c.data) : 4);
  }
}

}  // namespace
}  // namespace orvane::ImageCodec
