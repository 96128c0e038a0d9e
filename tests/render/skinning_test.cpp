#include <gtest/gtest.h>

#include <cmath>

#include "GpuFixture.h"
#include "Scene.h"

namespace orvane::render::test {
namespace {

using SkinningTest = GpuTest;

// A vertical strip 0.4 wide from y = 0 to y = 2 in rows of 0.1, bound to two bones (the second
// starting at y = 1, weights blending over 0.8..1.2); the bottom row has no weights.
struct Strip {
  std::vector<Vector3> positions, normals;
  std::vector<std::uint32_t> indices;
  std::vector<std::array<std::uint16_t, 4>> bones;
  std::vector<std::array<float, 4>> weights;

  Strip() {
    constexpr int rows = 20;
    for (int r = 0; r <= rows; ++r) {
      const float y = 0.1f * r;
      const float w1 = std::clamp((y - 0.8f) / 0.4f, 0.0f, 1.0f);
      for (float x : {-0.2f, 0.2f}) {
        positions.push_back({x, y, 0});
        normals.push_back({0, 0, -1});
        bones.push_back({w1 >= 0.5f ? std::uint16_t{1} : std::uint16_t{0}, w1 >= 0.5f ? std::uint16_t{0} : std::uint16_t{1}, 0, 0});
        const float big = std::max(w1, 1 - w1), small = std::min(w1, 1 - w1);
        weights.push_back(r == 0 ? std::array<float, 4>{0, 0, 0, 0} : std::array<float, 4>{big, small, 0, 0});
      }
      if (r < rows) {
        const std::uint32_t i = 2 * r;
        indices.insert(indices.end(), {i, i + 1, i + 3, i, i + 3, i + 2});
      }
    }
  }
  MeshArrays View() const { return {positions, normals, {}, indices, {}, bones, weights}; }

  // Linear blend skinning on the CPU: the reference the GPU must match.
  std::vector<Vector3> Skin(std::span<const Matrix4x4> skin, const Matrix4x4& own) const {
    std::vector<Vector3> out;
    for (std::size_t v = 0; v < positions.size(); ++v) {
      if (weights[v][0] == 0) {
        out.push_back(own.MultiplyPoint3x4(positions[v]));
        continue;
      }
      Vector3 p = Vector3::zero;
      for (int k = 0; k < 4 && weights[v][k] != 0; ++k) p += skin[bones[v][k]].MultiplyPoint3x4(positions[v]) * weights[v][k];
      out.push_back(p);
    }
    return out;
  }
};

bool Lit(Color32 c) { return c.r > 127; }

TEST_F(SkinningTest, GpuSkinningMatchesCpuSkinningWithinAPixel) {
  constexpr int W = 128, H = 128;
  Strip strip;
  GpuMesh skinned(strip.View());
  const Quaternion bend = Quaternion::AngleAxis(50.0f, Vector3{0, 0, 1});
  const Matrix4x4 own = Matrix4x4::Translate({0.3f, 0, 0});
  // Bone 0 moved with the object; bone 1 (bound at y = 1) bent 50 degrees about z at its root.
  const Matrix4x4 skin[2] = {Matrix4x4::Translate({0.1f, 0.05f, 0}),
                             Matrix4x4::Translate({0.1f, 1.05f, 0}) * Matrix4x4::Rotate(bend) *
                                 Matrix4x4::Translate({0, -1, 0})};
  const std::vector<Vector3> reference = strip.Skin(skin, own);
  MeshArrays rigidArrays = strip.View();
  rigidArrays.positions = reference;
  rigidArrays.boneIndices = {};
  rigidArrays.boneWeights = {};
  GpuMesh rigid(rigidArrays);

  SurfaceMaterial white;
  white.lit = false;
  CameraView cam = FrontCamera(W, H);
  cam.position = {0, 1, -4};
  auto render = [&](const MeshDraw& d) {
    R().BeginFrame(W, H);
    R().RenderCamera(Cleared(cam, ClearMode::SolidColor, Color::black), {&d, 1});
    Texture2D out;
    R().ReadScreen(out);
    return out;
  };
  const Texture2D gpu = render({&skinned, own, {&white, 1}, skin});
  const Texture2D cpu = render({&rigid, Matrix4x4::identity, {&white, 1}, {}});
  const Texture2D bind = render({&skinned, own, {&white, 1}, {}});  // no matrices: drawn as bound

  int covered = 0;
  for (const Color32& p : cpu.GetPixels32()) covered += Lit(p) ? 1 : 0;
  ASSERT_GT(covered, 300);
  const int gpuOnly = UnmatchedPixels(gpu, cpu, Lit), cpuOnly = UnmatchedPixels(cpu, gpu, Lit);
  EXPECT_EQ(gpuOnly, 0) << WriteArtifact("skin_gpu", gpu) << " " << WriteArtifact("skin_cpu", cpu);
  EXPECT_EQ(cpuOnly, 0) << WriteArtifact("skin_gpu", gpu) << " " << WriteArtifact("skin_cpu", cpu);
  // The pose moves the strip far more than a pixel, so a renderer that ignored it would fail above.
  EXPECT_GT(UnmatchedPixels(bind, cpu, Lit), 100) << WriteArtifact("skin_bind", bind);
}

}  // namespace
}  // namespace orvane::render::test
