/*
 * Draws small scenes through a ScreenDrawList and compares chosen pixels of the read-back screen
 * with expected colours. A test fills a list, calls BeginFrame and DrawScreenList, then reads the
 * picture with Frame; the camera test renders its camera between BeginFrame and the list. The
 * textures are one or two texels in size, so a probe well inside a drawn rectangle has one known
 * colour. Probes count rows from the bottom of the screen.
 */
#include <gtest/gtest.h>

#include "GpuFixture.h"
#include "Scene.h"
#include "render/ScreenDrawList.h"

namespace orvane::render::test {
namespace {

using CanvasTest = GpuTest;

constexpr Color32 kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlack{0, 0, 0, 255};

// A failed read is recorded with EXPECT_TRUE because gtest's ASSERT macros need a function
// returning void; the caller then goes on to compare whatever the texture holds.
Texture2D Frame(Renderer& r) {
  Texture2D out;
  EXPECT_TRUE(r.ReadScreen(out));
  return out;
}

TEST_F(CanvasTest, OverlayDrawsUseTopLeftPixelsAndMirrorOnNegativeSizes) {
  constexpr int W = 64, H = 32;
  Texture2D across(2, 1);  // left red, right green
  across.SetPixel(0, 0, Color::red);
  across.SetPixel(1, 0, Color::green);
  Texture2D upward(1, 2);  // bottom row red, top row green
  upward.SetPixel(0, 0, Color::red);
  upward.SetPixel(0, 1, Color::green);

  // A negative size runs back from the given corner: x 30 with width -20 covers columns 10..29,
  // the same as x 10 with width 20, but with the texture flipped. The draws point at the textures
  // above, which must outlive the cases.
  struct Case {
    const char* name;
    OverlayDraw draw;
    std::vector<PixelExpectation> expected;
  };
  // Rows 5..15 from the top are rows 17..26 from the bottom.
  const std::vector<Case> cases = {
      {"overlay_plain", {{10, 5, 20, 10}, &across},
       {{12, 22, kRed, "left texel"}, {28, 22, kGreen, "right texel"}, {12, 12, kBlack, "below the rectangle"},
        {12, 28, kBlack, "above the rectangle"}}},
      {"overlay_mirrored_x", {{30, 5, -20, 10}, &across},
       {{12, 22, kGreen, "left: the right texel"}, {28, 22, kRed, "right: the left texel"}}},
      {"overlay_upright", {{0, 0, W, H}, &upward},
       {{5, H - 3, kGreen, "top shows the texture's top row"}, {5, 2, kRed, "bottom its bottom row"}}},
      {"overlay_mirrored_y", {{0, H, W, -H}, &upward},
       {{5, H - 3, kRed, "top: the bottom row"}, {5, 2, kGreen, "bottom: the top row"}}},
  };
  for (const Case& c : cases) {
    ScreenDrawList canvas;
    // Overlay rectangles count y from the top and the probes from the bottom, so the list needs
    // the screen height: top row 5 is bottom row 32 - 1 - 5 = 26.
    canvas.AddOverlay({&c.draw, 1}, H);
    R().BeginFrame(W, H);
    R().DrawScreenList(canvas);
    ExpectPixels(c.name, Frame(R()), c.expected, 0);
  }
}

TEST_F(CanvasTest, RectanglesBlendAndTextQuadsUseCoverage) {
  constexpr int W = 64, H = 32;
  Texture2D atlas(2, 1, TextureFormat::R8);  // coverage 0 then 1
  // R8 stores the red channel alone, so the coverage has to be written there.
  atlas.SetPixel(0, 0, Color(0, 0, 0, 1));
  atlas.SetPixel(1, 0, Color(1, 0, 0, 1));
  Texture2D across(2, 1);
  across.SetPixel(0, 0, Color::red);
  across.SetPixel(1, 0, Color::green);

  ScreenDrawList canvas;
  // Must come first: the later draws blend over it, and the probes at x 18 and x 56 expect this
  // blue to show through.
  canvas.DrawRect({0, 0, W, H}, Color::blue);
  // Half of 255 is 127.5, which may round either way, so this test compares with a tolerance of 2
  // instead of 0.
  canvas.DrawRect({0, 0, 16, H}, Color(1, 1, 1, 0.5f));
  // The two atlas texels spread over 16 columns: 16..23 take coverage 0 and 24..31 coverage 1.
  const GlyphQuad glyph{{16, 0, 16, H}, {0, 0, 1, 1}};
  canvas.DrawGlyphs(&atlas, {&glyph, 1}, Color::white);
  // Here u runs from 0.5 to 1. The probe at x 34 samples u = 0.5 + 2.5 / 16 * 0.5, about 0.58,
  // where mixing with the left texel would show as red.
  canvas.DrawImage({32, 0, 16, H}, &across, {0.5f, 0, 0.5f, 1});   // right half of the image only
  canvas.DrawImage({48, 0, 16, H}, &across, {0, 0, 1, 1}, Color(1, 1, 1, 0));  // fully transparent tint
  R().BeginFrame(W, H);
  R().DrawScreenList(canvas);
  ExpectPixels("canvas", Frame(R()),
               {{4, 16, {128, 128, 255, 255}, "half-white over blue"},
                {18, 16, {0, 0, 255, 255}, "glyph coverage 0"},
                {28, 16, {255, 255, 255, 255}, "glyph coverage 1"},
                {34, 16, kGreen, "uv rectangle: right texel"},
                {46, 16, kGreen, "uv rectangle: right texel"},
                {56, 16, {0, 0, 255, 255}, "transparent tint"}},
               2);
}

TEST_F(CanvasTest, CanvasGoesOverTheCameras) {
  constexpr int W = 32, H = 32;
  auto mesh = QuadMesh(-10, -10, 10, 10, 2.0f);
  SurfaceMaterial red;
  red.color = Color::red;
  // Unlit, so the surface keeps its exact red and the comparison can use tolerance 0.
  red.lit = false;
  const MeshDraw draw{mesh.get(), Matrix4x4::identity, {&red, 1}, {}};
  CameraView cam = FrontCamera(W, H);
  ScreenDrawList canvas;
  // Covers the left half only, so the probe at x 28 also shows that drawing the list does not
  // erase the camera's picture.
  canvas.DrawRect({0, 0, 16, 32}, Color::green);
  R().BeginFrame(W, H);
  R().RenderCamera(Cleared(cam, ClearMode::SolidColor, Color::black), {&draw, 1});
  R().DrawScreenList(canvas);
  ExpectPixels("canvas_over_camera", Frame(R()), {{4, 16, kGreen, "canvas"}, {28, 16, kRed, "camera"}}, 0);
}

// An image whose texture is opaque replaces what lies below (no blending); one that is not is
// blended by its alpha. A texture is uploaded again only when its pixels changed.
TEST_F(CanvasTest, OpaqueImagesReplaceWhatLiesBelowAndOnlyChangedPixelsUploadAgain) {
  constexpr int W = 32, H = 16;
  Texture2D hinted(1, 1), plain(1, 1);
  hinted.SetPixel32(0, 0, {0, 255, 0, 0});  // alpha 0: visible only when drawn opaque
  plain.SetPixel32(0, 0, {0, 255, 0, 0});
  // The only difference from plain: the same texel now covers the red background with green, while
  // plain leaves it red.
  hinted.opaque = true;
  Texture2D rgb(1, 1, TextureFormat::RGB24);  // no alpha channel: opaque by its format
  rgb.SetPixel(0, 0, Color::blue);
  // Builds a new list on each call but captures the textures by reference, so a pixel changed
  // between calls appears in the next picture.
  auto draw = [&] {
    ScreenDrawList canvas;
    canvas.DrawRect({0, 0, W, H}, Color::red);
    canvas.DrawImage({0, 0, 8, H}, &hinted);
    canvas.DrawImage({8, 0, 8, H}, &plain);
    canvas.DrawImage({16, 0, 8, H}, &rgb, {0, 0, 1, 1}, Color(1, 1, 1, 0.5f));  // a tint below 1 blends
    canvas.DrawImage({24, 0, 8, H}, &rgb);
    R().BeginFrame(W, H);
    R().DrawScreenList(canvas);
    return Frame(R());
  };
  ExpectPixels("opaque_images", draw(),
               {{4, 8, kGreen, "opaque hint"},
                {12, 8, kRed, "alpha 0 blended"},
                {20, 8, {128, 0, 128, 255}, "half tint"},
                {28, 8, {0, 0, 255, 255}, "RGB24"}},
               1);

  // Taken after the first draw, when the three textures have already been used, so a rise from
  // here on means a repeated upload.
  const std::uint64_t uploads = R().Textures().Uploads();
  draw();
  EXPECT_EQ(R().Textures().Uploads(), uploads) << "unchanged textures are not uploaded again";
  rgb.SetPixel(0, 0, Color::green);  // changed in place, nobody told the renderer
  ExpectPixels("opaque_images_changed", draw(), {{28, 8, kGreen, "the new pixel"}}, 1);
  // The list draws rgb twice, yet one changed texture adds one upload, and the other two add none.
  EXPECT_EQ(R().Textures().Uploads(), uploads + 1);
}

}  // namespace
}  // namespace orvane::render::test
