/*
 * Draws small quads with the shared renderer and checks single pixels of the result against
 * colours known beforehand. A GPU test builds meshes and materials as locals, refers to them from
 * MeshDraw, calls BeginFrame, then RenderCamera for each camera, and reads back the screen or the
 * camera's target texture. The locals have to outlive the RenderCamera call, because a draw only
 * points at them. These tests use one renderer, so a setting changed on it has to be put back
 * before the test ends. The last test needs no renderer: it builds meshes from bad arrays and
 * expects an exception.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "GpuFixture.h"
#include "Scene.h"
#include "engine/Log.h"
#include "engine/graphics/RenderTexture.h"

namespace orvane::render::test {
namespace {

constexpr Color32 kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255};
constexpr Color32 kGrey{51, 51, 51, 255}, kBlack{0, 0, 0, 255};
// 0.2 x 255 is 51, so this background reads back as kGrey and can be checked at tolerance 0.
const Color kGreyBg{0.2f, 0.2f, 0.2f, 1.0f};

// Unlit, so the colour reaches the pixel without shading and a test can name the exact result,
// such as 255, 0, 0 for Color::red. The other fields keep their defaults; callers add a texture or
// cutout afterwards.
SurfaceMaterial Flat(const Color& c) {
  SurfaceMaterial m;
  m.color = c;
  m.lit = false;
  return m;
}

// A failed read is recorded with EXPECT because ASSERT needs a function returning void. The test
// then goes on with whatever picture it has, so its pixel checks may fail as well.
Texture2D Frame(Renderer& r) {
  Texture2D out;
  EXPECT_TRUE(r.ReadScreen(out));
  return out;
}

using RendererTest = GpuTest;

TEST_F(RendererTest, ColouredQuadLandsWhereTheCameraProjectsIt) {
  constexpr int W = 160, H = 120;
  // Right of and above the view axis, so a flipped axis shows.
  auto mesh = QuadMesh(0.5f, 0.25f, 1.5f, 1.0f, 5.0f);
  const SurfaceMaterial red = Flat(Color::red);
  const MeshDraw draw{mesh.get(), Matrix4x4::identity, {&red, 1}, {}};
  CameraView cam = FrontCamera(W, H);

  R().BeginFrame(W, H);
  R().RenderCamera(Cleared(cam, ClearMode::SolidColor, kGreyBg), {&draw, 1});
  const Texture2D frame = Frame(R());

  // The camera's own projection gives the expected place, so the test checks that the GPU picture
  // agrees with WorldToScreenPoint rather than with fixed pixel numbers.
  const Vector3 lo = cam.WorldToScreenPoint({0.5f, 0.25f, 5.0f});
  const Vector3 hi = cam.WorldToScreenPoint({1.5f, 1.0f, 5.0f});
  // The mirror checks below depend on this. With the quad wholly right of x = 80, the mirrored
  // column W - 1 - x0 is at most 79 and cannot fall on the quad; the same holds for rows around y
  // = 60.
  ASSERT_GT(lo.x, W / 2.0f);
  ASSERT_GT(lo.y, H / 2.0f);
  // The casts drop the fraction, so x0 may be a partly covered pixel. The checks therefore step
  // one pixel inwards and two outwards: an edge at 90.4 gives x0 = 90, with 91 fully inside and 88
  // fully outside.
  const int x0 = static_cast<int>(lo.x), y0 = static_cast<int>(lo.y);
  const int x1 = static_cast<int>(hi.x), y1 = static_cast<int>(hi.y);
  ExpectPixels("coloured_quad", frame,
               {{(x0 + x1) / 2, (y0 + y1) / 2, kRed, "quad centre"},
                {x0 + 1, y0 + 1, kRed, "bottom-left corner inside"},
                {x1 - 1, y1 - 1, kRed, "top-right corner inside"},
                {x0 - 2, (y0 + y1) / 2, kGrey, "left of the quad"},
                {x1 + 2, (y0 + y1) / 2, kGrey, "right of the quad"},
                {(x0 + x1) / 2, y0 - 2, kGrey, "below the quad"},
                {(x0 + x1) / 2, y1 + 2, kGrey, "above the quad"},
                {W - 1 - x0, y0 + 1, kGrey, "mirror place across the vertical axis"},
                {x0 + 1, H - 1 - y0, kGrey, "mirror place across the horizontal axis"}},
               0);
}

TEST_F(RendererTest, CamerasDrawInOrderIntoTheirViewportRectangles) {
  constexpr int W = 128, H = 64;
  auto mesh = QuadMesh(-10, -10, 10, 10, 5.0f);  // fills any view
  const SurfaceMaterial red = Flat(Color::red), blue = Flat(Color::blue);
  const MeshDraw redDraw{mesh.get(), Matrix4x4::identity, {&red, 1}, {}};
  const MeshDraw blueDraw{mesh.get(), Matrix4x4::identity, {&blue, 1}, {}};
  CameraView full = FrontCamera(W, H);
  CameraView right = FrontCamera(W, H);
  // On the 128 x 64 screen this is x 64 to 127 and y 0 to 31, y counted from the bottom. The
  // checks lie just inside it at (65, 1) and (126, 30) and just outside it at (62, 1) and (126,
  // 33).
  right.rect = {0.5f, 0.0f, 0.5f, 0.5f};  // bottom-right quarter
  CameraView empty = FrontCamera(W, H);        // clears only: nothing to draw

  R().BeginFrame(W, H);
  R().RenderCamera(Cleared(full, ClearMode::SolidColor, Color::black), {&redDraw, 1});
  // Both cameras draw the same mesh at the same distance. The depth left by the first is cleared
  // here so that it cannot decide whether the blue quad shows, while the red around the rectangle
  // has to stay.
  R().RenderCamera(Cleared(right, ClearMode::DepthOnly, Color::white), {&blueDraw, 1});
  Texture2D frame = Frame(R());
  ExpectPixels("camera_order", frame,
               {{10, 10, kRed, "first camera, left half"},
                {W - 10, H - 10, kRed, "first camera, top right"},
                {W / 2 + 1, 1, kBlue, "second camera, its rectangle's corner"},
                {W - 2, H / 2 - 2, kBlue, "second camera, its rectangle's far corner"},
                {W / 2 - 2, 1, kRed, "just left of the second rectangle"},
                {W - 2, H / 2 + 1, kRed, "just above the second rectangle"}},
               0);

  // A later camera's solid clear covers only its own rectangle.
  R().RenderCamera(Cleared(right, ClearMode::SolidColor, Color::green), {});
  // The read above did not end the frame. This picture still holds the red of the first camera,
  // with the third camera's green laid over the second one's blue.
  frame = Frame(R());
  ExpectPixels("camera_clear_rect", frame,
               {{W - 10, 10, kGreen, "cleared rectangle"}, {10, 10, kRed, "outside it"}}, 0);

  // A new frame starts black, whatever the last one held.
  R().BeginFrame(W, H);
  // With ClearMode::Nothing and no draws, the camera adds nothing, so the black can only come from
  // BeginFrame. The white background would give away a clear that should not happen.
  R().RenderCamera(Cleared(empty, ClearMode::Nothing, Color::white), {});
  ExpectPixels("new_frame", Frame(R()), {{W / 2, H / 2, kBlack, "untouched pixel"}}, 0);
}

// The quads overlap only in the middle. Seen from the origin, the near one reaches right to 0.5 /
// 4 = 0.125 and the far one starts at -0.5 / 6 = -0.083. The point 0.9 / 6 = 0.15 is therefore on
// the far quad alone, and -0.9 / 4 = -0.225 on the near quad alone.
TEST_F(RendererTest, NearerSurfaceWinsWhateverTheDrawOrder) {
  constexpr int W = 64, H = 64;
  auto nearMesh = QuadMesh(-1, -1, 0.5f, 1, 4.0f);
  auto farMesh = QuadMesh(-0.5f, -1, 1, 1, 6.0f);
  const SurfaceMaterial green = Flat(Color::green), red = Flat(Color::red);
  const MeshDraw nearDraw{nearMesh.get(), Matrix4x4::identity, {&green, 1}, {}};
  const MeshDraw farDraw{farMesh.get(), Matrix4x4::identity, {&red, 1}, {}};
  CameraView cam = FrontCamera(W, H);
  for (bool nearFirst : {true, false}) {
    // Same two draws in both orders. If the later draw simply painted over the earlier one, the
    // overlap would turn red in the round that lists the near quad first.
    const MeshDraw draws[2] = {nearFirst ? nearDraw : farDraw, nearFirst ? farDraw : nearDraw};
    R().BeginFrame(W, H);
    R().RenderCamera(Cleared(cam, ClearMode::SolidColor, Color::black), draws);
    const Texture2D frame = Frame(R());
    const int centre = W / 2;
    ExpectPixels(nearFirst ? "depth_near_first" : "depth_far_first", frame,
                 {{centre, H / 2, kGreen, "overlap"},
                  {static_cast<int>(cam.WorldToScreenPoint({0.9f, 0, 6}).x), H / 2, kRed, "far quad alone"},
                  {static_cast<int>(cam.WorldToScreenPoint({-0.9f, 0, 4}).x), H / 2, kGreen, "near quad alone"}},
                 0);
  }
}

TEST_F(RendererTest, TexturedQuadKeepsOrientationAndEveryFormatUploads) {
  constexpr int W = 64, H = 64;
  // 2 x 2 texels, row y = 0 at the bottom: red, green / blue, white.
  auto mesh = QuadMesh(-10, -10, 10, 10, 5.0f);
  CameraView cam = FrontCamera(W, H);
  cam.fieldOfView = 2.0f * std::atan(10.0f / 5.0f) * 180.0f / 3.14159265f;  // quad fills the view exactly
  const Color texels[4] = {Color::red, Color::green, Color::blue, Color::white};

  // The same four colours go through each format, whose channels differ in order, number or width.
  // Red and blue sit in different corners, so swapped channels show up as exchanged texels. Each
  // texel covers 32 x 32 pixels, and the checks lie 8 pixels from the picture's edges, well away
  // from the seams.
  for (TextureFormat f : {TextureFormat::RGBA32, TextureFormat::BGRA32, TextureFormat::ARGB32, TextureFormat::RGB24,
                          TextureFormat::RGBAHalf, TextureFormat::RGBAFloat}) {
    Texture2D tex(2, 2, f);
    ASSERT_TRUE(tex.SetPixels(texels));
    SurfaceMaterial m = Flat(Color::white);
    m.mainTexture = &tex;
    const MeshDraw draw{mesh.get(), Matrix4x4::identity, {&m, 1}, {}};
    R().BeginFrame(W, H);
    R().RenderCamera(Cleared(cam, ClearMode::SolidColor, Color::black), {&draw, 1});
    ExpectPixels(std::string("textured_") + std::string(TextureFormatName(f)), Frame(R()),
                 {{8, 8, kRed, "bottom-left texel"},
                  {W - 8, 8, kGreen, "bottom-right texel"},
                  {8, H - 8, kBlue, "top-left texel"},
                  {W - 8, H - 8, {255, 255, 255, 255}, "top-right texel"}},
                 1);
  }
  // Single-channel formats read as (value, 0, 0, 1), as on the CPU device.
  for (TextureFormat f : {TextureFormat::R8, TextureFormat::R16}) {
    Texture2D tex(1, 1, f);
    // Green, blue and alpha are set only to be dropped: the format stores red alone, 0.6 x 255 =
    // 153. The 0.9s would show if they got through, and the blue clear would show if the quad were
    // missing.
    tex.SetPixel(0, 0, Color(0.6f, 0.9f, 0.9f, 0.1f));
    SurfaceMaterial m = Flat(Color::white);
    m.mainTexture = &tex;
    const MeshDraw draw{mesh.get(), Matrix4x4::identity, {&m, 1}, {}};
    R().BeginFrame(W, H);
    R().RenderCamera(Cleared(cam, ClearMode::SolidColor, Color::blue), {&draw, 1});
    ExpectPixels(std::string("single_channel_") + std::string(TextureFormatName(f)), Frame(R()),
                 {{W / 2, H / 2, {153, 0, 0, 255}, "value in red only"}}, 1);
  }
}

TEST_F(RendererTest, CutoutDiscardsBelowHalfAlphaAndShowsWhatLiesBehind) {
  constexpr int W = 64, H = 32;
  CameraView cam = FrontCamera(W, H);
  // The half height at z = 4 is 4 x 0.5 = 2, and the 2:1 screen makes the half width 4, so the
  // front quad fills the view exactly. Its four alpha columns then start at x = 0, 16, 32 and 48,
  // and the checks at 8, 24, 40 and 56 sit mid-column, where a neighbouring texel has next to no
  // influence.
  cam.fieldOfView = 2.0f * std::atan(0.5f) * 180.0f / 3.14159265f;  // at z = 4 the view is 8 x 4
  auto front = QuadMesh(-4, -2, 4, 2, 4.0f);
  auto back = QuadMesh(-10, -10, 10, 10, 8.0f);
  // Four columns of alpha, 16 pixels wide each on screen.
  Texture2D alpha(4, 1);
  const float a[4] = {0.25f, 0.49f, 0.51f, 0.9f};
  for (int x = 0; x < 4; ++x) alpha.SetPixel(x, 0, Color(1, 1, 1, a[x]));

  SurfaceMaterial cut = Flat(Color::green);
  cut.mainTexture = &alpha;
  cut.cutout = true;
  // The control case: same texture, flag off. All four columns must then be green, which shows
  // that the holes come from the flag and not from alpha alone.
  SurfaceMaterial opaque = cut;
  opaque.cutout = false;
  const SurfaceMaterial red = Flat(Color::red);
  for (const SurfaceMaterial* m : {&cut, &opaque}) {
    // The front quad is listed first on purpose. A discarded pixel must leave no depth behind, or
    // the red quad at z = 8 would be rejected there and the hole would show the black clear.
    const MeshDraw draws[2] = {{front.get(), Matrix4x4::identity, {m, 1}, {}},
                               {back.get(), Matrix4x4::identity, {&red, 1}, {}}};
    R().BeginFrame(W, H);
    R().RenderCamera(Cleared(cam, ClearMode::SolidColor, Color::black), draws);
    const Color32 shown = m->cutout ? kRed : kGreen;
    ExpectPixels(m->cutout ? "cutout" : "cutout_off", Frame(R()),
                 {{W / 8, H / 2, shown, "alpha 0.25"},
                  {3 * W / 8, H / 2, shown, "alpha 0.49"},
                  {5 * W / 8, H / 2, kGreen, "alpha 0.51"},
                  {7 * W / 8, H / 2, kGreen, "alpha 0.9"}},
                 0);
  }
}

TEST_F(RendererTest, CameraWithTargetTextureReadsBackIntoItAndLeavesTheScreen) {
  auto mesh = QuadMesh(-10, -10, 10, 10, 5.0f);
  const SurfaceMaterial blue = Flat(Color::blue);
  const MeshDraw draw{mesh.get(), Matrix4x4::identity, {&blue, 1}, {}};
  for (TextureFormat f : {TextureFormat::RGBA32, TextureFormat::BGRA32, TextureFormat::RGBAFloat}) {
    // The target is 48 x 20 while the screen is 16 x 16, so a viewport taken from the screen would
    // miss. The camera's rectangle covers columns 0 to 23: x = 5 is drawn, x = 40 must keep the
    // grey from Fill.
    RenderTexture target(48, 20, f, 24);
    target.Fill(Color(0.2f, 0.2f, 0.2f, 1.0f));  // what was there before
    CameraView cam;  // its screen size is the target's
    cam.targetTexture = &target;
    cam.rect = {0.0f, 0.0f, 0.5f, 1.0f};
    R().BeginFrame(16, 16);
    R().RenderCamera(Cleared(cam, ClearMode::SolidColor, Color::green), {&draw, 1});
    // ExpectPixels takes a Texture2D, so the target is copied into one of the same size. The copy
    // follows RenderCamera directly: the pixels have to be back in the target when that call
    // returns.
    Texture2D readBack(48, 20);
    ASSERT_TRUE(readBack.CopyFrom(target));
    const std::string name = std::string("target_") + std::string(TextureFormatName(f));
    ExpectPixels(name, readBack, {{5, 10, kBlue, "inside the camera's half"}, {40, 10, kGrey, "outside it: kept"}}, 0);
    ExpectPixels(name + "_screen", Frame(R()), {{8, 8, kBlack, "screen untouched"}}, 0);
  }
}

// Deep targets come back in their own format: values above 1 and fractions finer than 8 bits
// survive, in the camera's rectangle and in the kept pixels beside it.
TEST_F(RendererTest, DeepTargetsReadBackBeyondEightBits) {
  auto mesh = QuadMesh(-10, -10, 10, 10, 5.0f);
  // 2.5 and 1.75 would be cut to 1 in an 8-bit target, and 0.0009765625 (1 / 1024) would round to
  // 0, as it is only a quarter of a 1 / 255 step.
  const Color wide(2.5f, 0.123456f, 0.0009765625f, 1.0f), wideKept(1.75f, 0.654321f, 0.25f, 1.0f);
  // For R16, which holds a single channel from 0 to 1, so only red is given a value.
  const Color unit(0.654321f, 0, 0, 1), unitKept(0.123456f, 0, 0, 1);
  // One target format with the colour the camera draws into the left half, the colour filled in
  // beforehand, and how closely both must come back. The relative part suits half floats, whose
  // steps grow with the value: 2.5 may be off by 2.5 / 2048 + 0.000001, about 0.00122. R16 has
  // even steps, so one step of 1 / 65535 is allowed whatever the value.
  struct Case {
    TextureFormat format;
    Color drawn, kept;
    int channels;          // compared from red on
    float relative, absolute;  // tolerance: relative x |value| + absolute
  };
  const Case cases[] = {
      {TextureFormat::RGBAFloat, wide, wideKept, 3, 0, 1e-7f},
      {TextureFormat::RGBAHalf, wide, wideKept, 3, 1.0f / 2048, 1e-6f},  // 11 significant bits
      {TextureFormat::R16, unit, unitKept, 1, 0, 1.0f / 65535},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(TextureFormatName(c.format)));
    RenderTexture target(32, 16, c.format, 24);
    target.Fill(c.kept);
    CameraView cam;
    cam.targetTexture = &target;
    cam.rect = {0.0f, 0.0f, 0.5f, 1.0f};
    const SurfaceMaterial m = Flat(c.drawn);
    const MeshDraw draw{mesh.get(), Matrix4x4::identity, {&m, 1}, {}};
    R().BeginFrame(8, 8);
    R().RenderCamera(Cleared(cam, ClearMode::SolidColor, Color::black), {&draw, 1});
    // Read straight from the target, since a detour through an 8-bit picture would lose the
    // precision under test. The rectangle spans columns 0 to 15, so x = 5 is drawn and x = 25 is
    // kept.
    const Color drawn = target.GetPixel(5, 8), beside = target.GetPixel(25, 8);
    auto channel = [](const Color& v, int k) { return k == 0 ? v.r : k == 1 ? v.g : v.b; };
    for (int k = 0; k < c.channels; ++k) {
      const float want = channel(c.drawn, k), wantKept = channel(c.kept, k);
      // The tolerance is scaled by the wanted value itself, so the colours in the table must not
      // be negative.
      EXPECT_NEAR(channel(drawn, k), want, c.relative * want + c.absolute) << "channel " << k;
      EXPECT_NEAR(channel(beside, k), wantKept, c.relative * wantKept + c.absolute) << "kept channel " << k;
    }
  }
}

TEST_F(RendererTest, LitClothFacingTheLightIsBrighterYetNoSideGoesDark) {
  constexpr int W = 64, H = 32;
  // Two quads: the left faces the camera (and the light, which comes from the camera's side),
  // the right is turned 75 degrees away from it.
  auto facing = QuadMesh(-5, -1, -0.2f, 1, 5.0f);
  QuadArrays turned = Quad(0.2f, -1, 5, 1, 5.0f);
  const Vector3 n{std::sin(1.31f), 0, -std::cos(1.31f)};
  // Only the normals turn; the quad stays in the plane z = 5 like its neighbour. 1.31 radians is
  // about 75 degrees, so the normal meets the light direction at a cosine of 0.26 against 1 for
  // the facing quad.
  turned.normals.assign(4, n);
  GpuMesh turnedMesh(turned.View());
  SurfaceMaterial cloth;
  cloth.color = Color(0.8f, 0.2f, 0.2f, 1.0f);
  R().light.towardLight = {0, 0, -1};
  const MeshDraw draws[2] = {{facing.get(), Matrix4x4::identity, {&cloth, 1}, {}},
                             {&turnedMesh, Matrix4x4::identity, {&cloth, 1}, {}}};
  CameraView cam = FrontCamera(W, H);
  R().BeginFrame(W, H);
  R().RenderCamera(Cleared(cam, ClearMode::SolidColor, Color::black), draws);
  // Back to the defaults, because the renderer outlives this test and later ones would inherit the
  // light.
  R().light = LightSettings{};
  const Texture2D frame = Frame(R());
  const Color32 lit = frame.GetPixel32(W / 4, H / 2), away = frame.GetPixel32(3 * W / 4, H / 2);
  // Channels are promoted to int, so adding 40 cannot wrap. The artifact is written only on
  // failure, as the streamed part of an EXPECT is not evaluated otherwise.
  EXPECT_GT(lit.r, away.r + 40) << WriteArtifact("lighting", frame);
  EXPECT_GT(away.r, 60) << WriteArtifact("lighting", frame);
  // The material's red to green ratio is 0.8 / 0.2 = 4. Asking for more than 3 leaves room for
  // rounding, yet catches light that washes the colour out.
  EXPECT_GT(lit.r, lit.g * 3) << "the material's hue is kept";
}

TEST_F(RendererTest, SkinnedDrawWithTooFewMatricesIsSkippedAndLogged) {
  QuadArrays q = Quad(-1, -1, 1, 1, 5.0f);
  // Each vertex is shared evenly between bones 0 and 3, so the mesh needs four matrices. The three
  // below cover bones 0 to 2 only, and the whole draw must be dropped.
  std::vector<std::array<std::uint16_t, 4>> bones(4, {0, 3, 0, 0});
  std::vector<std::array<float, 4>> weights(4, {0.5f, 0.5f, 0, 0});
  MeshArrays arrays = q.View();
  arrays.boneIndices = bones;
  arrays.boneWeights = weights;
  GpuMesh mesh(arrays);
  EXPECT_EQ(mesh.MaxBone(), 3);
  const Matrix4x4 skin[3] = {Matrix4x4::identity, Matrix4x4::identity, Matrix4x4::identity};
  const SurfaceMaterial red = Flat(Color::red);
  const MeshDraw draw{&mesh, Matrix4x4::identity, {&red, 1}, skin};
  CameraView cam = FrontCamera(32, 32);
  // Has to exist before RenderCamera runs, as the error is logged during that call.
  ScopedLogCapture log;
  R().BeginFrame(32, 32);
  R().RenderCamera(Cleared(cam, ClearMode::SolidColor, Color::black), {&draw, 1});
  EXPECT_TRUE(log.Contains("uses bone 3 but has 3 skin matrices", LogLevel::Error));
  ExpectPixels("skin_skipped", Frame(R()), {{16, 16, kBlack, "nothing drawn"}}, 0);
}

// A plain TEST without the fixture, so it runs even where no GL context can be made.
TEST(GpuMeshArrays, InconsistentArraysAreRefusedBeforeAnyUpload) {
  // Refused before any GL call, so no context is needed.
  const QuadArrays q = Quad(0, 0, 1, 1, 1);
  const std::vector<Vector3> twoNormals(2);
  const std::vector<std::uint32_t> outside{0, 1, 4}, partial{0, 1};
  const std::vector<IndexRange> pastEnd{{3, 6}};
  const std::vector<std::array<std::uint16_t, 4>> bones(4);
  struct Case {
    const char* what;
    MeshArrays arrays;
  };
  // Each row breaks one rule for a quad of 4 vertices and 6 indices: 2 normals for 4 vertices,
  // index 4 where 3 is the highest, 2 indices that form no triangle, a range from 3 with 6 indices
  // that ends at 9, and bones with no weights.
  const Case cases[] = {
      {"normals not one per vertex", {q.positions, twoNormals, q.uv, q.indices, {}, {}, {}}},
      {"index outside the vertices", {q.positions, {}, {}, outside, {}, {}, {}}},
      {"index count not a multiple of 3", {q.positions, {}, {}, partial, {}, {}, {}}},
      {"submesh past the indices", {q.positions, {}, {}, q.indices, pastEnd, {}, {}}},
      {"bone indices without weights", {q.positions, {}, {}, q.indices, {}, bones, {}}},
  };
  for (const Case& c : cases) {
    EXPECT_THROW(GpuMesh{c.arrays}, std::invalid_argument) << c.what;
  }
}

}  // namespace
}  // namespace orvane::render::test
