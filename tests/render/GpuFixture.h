#pragma once
// One headless context and renderer per test binary, and picture checks that write the picture
// as a PNG artifact when they fail. A machine where EGL cannot make a context fails every test
// that needs it, loudly: there is no skip.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/graphics/Texture2D.h"
#include "math/Color.h"
#include "render/HeadlessContext.h"
#include "render/Renderer.h"

namespace orvane::render::test {

class GpuTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;

  static Renderer& R() { return *renderer_; }

 private:
  // Never destroyed: every suite of the binary shares them, and the driver stays loaded until
  // the process ends.
  static HeadlessContext* context_;
  static Renderer* renderer_;
  static std::string error_;
};

struct PixelExpectation {
  int x, y;
  Color32 color;
  const char* what;
};

// Checks the pixels (each channel within `tolerance`); on a failure the picture is written to
// the artifact folder as NAME.png and the failure message names the file.
void ExpectPixels(const std::string& name, const Texture2D& picture, const std::vector<PixelExpectation>& expected,
                  int tolerance = 2);
// Writes the picture as an artifact and returns the path (for failures found elsewhere).
std::string WriteArtifact(const std::string& name, const Texture2D& picture);
bool Near(Color32 a, Color32 b, int tolerance);
// Pixels `covered` in `a` with no covered pixel of `b` within one pixel (silhouette comparison).
int UnmatchedPixels(const Texture2D& a, const Texture2D& b, bool (*covered)(Color32));

}  // namespace orvane::render::test
