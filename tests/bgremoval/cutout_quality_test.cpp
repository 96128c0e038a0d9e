// The cut-out of `orvane sensor run --save-images` against the simulator's true silhouettes:
// intersection over union of the masks (inside from 128 on) and the mean distance between their
// edges, in colour pixels. A failed scene leaves its pictures in the test artifacts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "engine/graphics/Texture2D.h"
#include "platform/image/ImageCodec.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using orvane::clitest::CliResult;
using orvane::clitest::ReadWholeFile;
using orvane::clitest::RunCli;

struct Mask {
  int width = 0, height = 0;
  std::vector<uint8_t> inside;
  bool At(int x, int y) const { return inside[static_cast<size_t>(y) * width + x] != 0; }
};

bool LoadMask(const fs::path& png, Mask& mask) {
  const std::string bytes = ReadWholeFile(png);
  Texture2D tex;
  if (bytes.empty() ||
      !ImageCodec::LoadImage(tex, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}))
    return false;
  mask.width = tex.Width();
  mask.height = tex.Height();
  mask.inside.resize(static_cast<size_t>(mask.width) * mask.height);
  for (int y = 0; y < mask.height; ++y)
    for (int x = 0; x < mask.width; ++x) mask.inside[static_cast<size_t>(y) * mask.width + x] = tex.GetPixel32(x, y).r >= 128;
  return true;
}

double IoU(const Mask& a, const Mask& b) {
  size_t both = 0, either = 0;
  for (size_t i = 0; i < a.inside.size(); ++i) {
    both += a.inside[i] && b.inside[i];
    either += a.inside[i] || b.inside[i];
  }
  return either ? static_cast<double>(both) / either : 1.0;
}

// Inside pixels with a 4-neighbour outside (or on the image border).
std::vector<uint8_t> Edges(const Mask& m) {
  std::vector<uint8_t> e(m.inside.size(), 0);
  for (int y = 0; y < m.height; ++y)
    for (int x = 0; x < m.width; ++x) {
      if (!m.At(x, y)) continue;
      const bool border = x == 0 || y == 0 || x == m.width - 1 || y == m.height - 1;
      e[static_cast<size_t>(y) * m.width + x] =
          border || !m.At(x - 1, y) || !m.At(x + 1, y) || !m.At(x, y - 1) || !m.At(x, y + 1);
    }
  return e;
}

// Squared distance of every pixel to the nearest set pixel (exact, separable lower envelopes).
std::vector<double> SquaredDistance(const std::vector<uint8_t>& set, int w, int h) {
  const double inf = 1e20;
  std::vector<double> d(set.size());
  for (size_t i = 0; i < set.size(); ++i) d[i] = set[i] ? 0.0 : inf;
  const auto pass = [&](int n, auto&& get, auto&& put) {
    std::vector<double> f(n), out(n), z(n + 1);
    std::vector<int> v(n);
    for (int i = 0; i < n; ++i) f[i] = get(i);
    int k = 0;
    v[0] = 0, z[0] = -inf, z[1] = inf;
    for (int q = 1; q < n; ++q) {
      double s;
      while (true) {
        s = ((f[q] + q * q) - (f[v[k]] + v[k] * v[k])) / (2.0 * q - 2.0 * v[k]);
        if (s > z[k] || k == 0) break;
        --k;
      }
      if (s <= z[k]) { v[0] = q, z[0] = -inf, z[1] = inf, k = 0; continue; }
      ++k, v[k] = q, z[k] = s, z[k + 1] = inf;
    }
    k = 0;
    for (int q = 0; q < n; ++q) {
      while (z[k + 1] < q) ++k;
      out[q] = (q - v[k]) * (q - v[k]) + f[v[k]];
    }
    for (int i = 0; i < n; ++i) put(i, out[i]);
  };
  for (int x = 0; x < w; ++x)
    pass(h, [&](int y) { return d[static_cast<size_t>(y) * w + x]; }, [&](int y, double val) { d[static_cast<size_t>(y) * w + x] = val; });
  for (int y = 0; y < h; ++y)
    pass(w, [&](int x) { return d[static_cast<size_t>(y) * w + x]; }, [&](int x, double val) { d[static_cast<size_t>(y) * w + x] = val; });
  return d;
}

// Mean over the edge pixels of both masks of the distance to the other mask's edge.
double EdgeError(const Mask& a, const Mask& b) {
  const auto ea = Edges(a), eb = Edges(b);
  const auto da = SquaredDistance(ea, a.width, a.height), db = SquaredDistance(eb, b.width, b.height);
  double sum = 0;
  size_t n = 0;
  for (size_t i = 0; i < ea.size(); ++i) {
    if (ea[i]) sum += std::sqrt(db[i]), ++n;
    if (eb[i]) sum += std::sqrt(da[i]), ++n;
  }
  return n ? sum / n : std::numeric_limits<double>::infinity();
}

struct SceneCase {
  const char* name;
  const char* visitors;
  double seconds;  // scene time of the last frame looked at
  const char* room = R"({"wallDistance": 3.5})";
};

void PrintTo(const SceneCase& c, std::ostream* os) { *os << c.name; }

class CutOutQuality : public ::testing::TestWithParam<SceneCase> {};

TEST_P(CutOutQuality, ForegroundMatchesTheTrueSilhouette) {
  const SceneCase& c = GetParam();
  const fs::path dir = fs::temp_directory_path() / ("orvane-cutout-" + std::to_string(::getpid()) + "-" + c.name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path scene = dir / "scene.json";
  std::ofstream(scene) << R"({"sensor": {"height": 1.0, "tilt": 10}, "room": )" << c.room
                       << R"(, "visitors": )" << c.visitors << "}";
  const CliResult r = RunCli("sensor run --device simulated:" + scene.string() + " --seconds " +
                             std::to_string(c.seconds) + " --save-images " + dir.string());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Mask fg, truth;
  ASSERT_TRUE(LoadMask(dir / "foreground.png", fg)) << r.err;
  ASSERT_TRUE(LoadMask(dir / "truth.png", truth)) << r.err;
  ASSERT_EQ(fg.width, truth.width);
  ASSERT_EQ(fg.height, truth.height);
  const size_t truePixels = std::count(truth.inside.begin(), truth.inside.end(), 1);
  ASSERT_GT(truePixels, 5000u) << "no visitor in view";
  const double iou = IoU(fg, truth), edge = EdgeError(fg, truth);
  std::printf("%s: IoU %.4f, edge error %.2f px, %zu visitor pixels\n", c.name, iou, edge, truePixels);
  EXPECT_GE(iou, 0.95);
  EXPECT_LT(edge, 2.0);
  if (HasFailure()) {
    if (const char* artifacts = std::getenv("ORVANE_TEST_ARTIFACTS")) {
      const fs::path out = fs::path(artifacts) / c.name;
      fs::create_directories(out);
      for (const char* f : {"foreground.png", "truth.png", "color.png", "bodyindex.png", "scene.json"})
        fs::copy_file(dir / f, out / f, fs::copy_options::overwrite_existing);
      // Both masks in one picture: white both, red only the cut-out, green only the truth.
      std::vector<uint8_t> rgba(fg.inside.size() * 4, 255);
      for (size_t i = 0; i < fg.inside.size(); ++i) {
        const bool a = fg.inside[i], b = truth.inside[i];
        rgba[i * 4 + 0] = a ? 255 : 0;
        rgba[i * 4 + 1] = b ? 255 : 0;
        rgba[i * 4 + 2] = a && b ? 255 : 0;
      }
      const auto png = ImageCodec::EncodePng(fg.width, fg.height, ImageCodec::PngPixels::Rgba8, rgba);
      std::ofstream(out / "difference.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                                    static_cast<std::streamsize>(png.size()));
      std::printf("pictures in %s\n", out.c_str());
    }
  }
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, CutOutQuality,
    ::testing::Values(SceneCase{"standing", R"([{"motion": "stand", "position": [0, 2.2]}])", 1.2},
                      SceneCase{"tpose", R"([{"motion": "tpose", "position": [0, 2.4]}])", 1.2},
                      // The right arm sweeps across in front of the chest (in front from about 1.5 s).
                      SceneCase{"arms_in_front", R"([{"motion": "swipe-left", "position": [0, 2.2]}])", 1.55},
                      // Mid-walk (2 m along +X in 2.5 s, ending at 0.6), well inside the depth camera's view even
                      // when a slow build shows an earlier frame.
                      SceneCase{"walking_in", R"([{"motion": "walk-in", "position": [0.6, 2.2]}])", 1.8},
                      SceneCase{"two_visitors", R"([{"motion": "stand", "position": [-0.6, 2.4]},
                                                    {"motion": "tpose", "position": [0.7, 2.8]}])", 1.2},
                      SceneCase{"near_back_wall", R"([{"motion": "stand", "position": [0, 2.7]}])", 1.2,
                                R"({"wallDistance": 3.0})"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane
