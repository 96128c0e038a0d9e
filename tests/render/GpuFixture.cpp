/*
 * Shares one headless OpenGL context and one renderer among the suites of a test binary and
 * compares rendered pictures with expected pixels. The first suite to start creates both or
 * records why it could not; SetUp then fails a test that finds no renderer, and otherwise makes
 * the context current. ExpectPixels checks its probes through Near and hands a failing picture to
 * WriteArtifact.
 */
#include "GpuFixture.h"

#include <cstdlib>
#include <filesystem>

#include "render/ImageFiles.h"

namespace orvane::render::test {

HeadlessContext* GpuTest::context_ = nullptr;
Renderer* GpuTest::renderer_ = nullptr;
std::string GpuTest::error_;

void GpuTest::SetUpTestSuite() {
  if (renderer_ || !error_.empty()) return;
  try {
    auto context = std::make_unique<HeadlessContext>();
    // If this constructor throws, the unique_ptr frees the context and both static pointers stay
    // null.
    renderer_ = new Renderer(*context);
    context_ = context.release();
  } catch (const std::exception& e) {
    error_ = e.what();
  }
}

void GpuTest::TearDownTestSuite() {}

void GpuTest::SetUp() {
  ASSERT_TRUE(renderer_) << "no headless OpenGL 3.3 context: " << error_;
  context_->MakeCurrent();
}

bool Near(Color32 a, Color32 b, int tolerance) {
  auto near = [tolerance](int p, int q) { return std::abs(p - q) <= tolerance; };
  return near(a.r, b.r) && near(a.g, b.g) && near(a.b, b.b) && near(a.a, b.a);
}

// The count runs one way, from a to b; pixels covered only in b need a second call with the
// arguments swapped.
int UnmatchedPixels(const Texture2D& a, const Texture2D& b, bool (*covered)(Color32)) {
  int n = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) {
      if (!covered(a.GetPixel32(x, y))) continue;
      bool found = false;
      for (int dy = -1; dy <= 1 && !found; ++dy)
        for (int dx = -1; dx <= 1 && !found; ++dx) {
          const int u = x + dx, v = y + dy;
          found = u >= 0 && v >= 0 && u < b.Width() && v < b.Height() && covered(b.GetPixel32(u, v));
        }
      n += found ? 0 : 1;
    }
  return n;
}

std::string WriteArtifact(const std::string& name, const Texture2D& picture) {
  const char* dir = std::getenv("ORVANE_TEST_ARTIFACTS");
  std::filesystem::path folder =
      dir && *dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path() / "orvane-test-artifacts";
  // The error code keeps the next call from throwing; SaveImage's result decides what is returned.
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::string path = (folder / (name + ".png")).string();
  return SaveImage(path, picture) ? path : "(could not write " + path + ")";
}

void ExpectPixels(const std::string& name, const Texture2D& picture, const std::vector<PixelExpectation>& expected,
                  int tolerance) {
  bool failed = false;
  for (const PixelExpectation& e : expected) {
    const Color32 got = picture.GetPixel32(e.x, e.y);
    if (!Near(got, e.color, tolerance)) {
      failed = true;
      ADD_FAILURE() << name << ": " << e.what << " at (" << e.x << ", " << e.y << ") is (" << int(got.r) << ", "
                    << int(got.g) << ", " << int(got.b) << ", " << int(got.a) << "), expected (" << int(e.color.r)
                    << ", " << int(e.color.g) << ", " << int(e.color.b) << ", " << int(e.color.a) << ")";
    }
  }
  // Written once, after the loop, so one artifact serves however many pixels were wrong.
  if (failed) ADD_FAILURE() << "picture written to " << WriteArtifact(name, picture);
}

}  // namespace orvane::render::test
