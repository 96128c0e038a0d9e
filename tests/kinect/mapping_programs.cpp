/*
 * Runs the sensor programs the way the engine does: registered on a GraphicsDevice, looked up by
 * name and given their inputs through named properties. The image programs read a Material and are
 * drawn with Blit, while the point cloud programs are compute shaders that need their buffers and
 * target texture bound to a kernel before Dispatch. The exact property names matter, since they
 * are the only link between caller and program.
 */
#include "kinect/shaders/KinectPrograms.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/graphics/ComputeBuffer.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/Half.h"
#include "engine/graphics/Material.h"
#include "engine/graphics/RenderTexture.h"

namespace orvane {
namespace {

std::vector<uint32_t> PackShorts(const std::vector<uint16_t>& v) {
  std::vector<uint32_t> out((v.size() + 1) / 2, 0);
  for (std::size_t i = 0; i < v.size(); ++i) out[i / 2] |= static_cast<uint32_t>(v[i]) << ((i % 2) * 16);
  return out;
}

// One element is one packed word of 4 bytes, so the count is that of words and not of sensor
// values.
ComputeBuffer BufferOf(const std::vector<uint32_t>& v) {
  ComputeBuffer b(static_cast<int>(v.size()), 4);
  b.SetData(v);
  return b;
}

class KinectProgramsTest : public ::testing::Test {
 protected:
  // Each test gets a fixture of its own and with it a new device, so the programs have to be
  // registered every time.
  void SetUp() override { KinectShaders::RegisterPrograms(device.Programs()); }
  GraphicsDevice device;
};

TEST_F(KinectProgramsTest, AllProgramsAreRegisteredUnderTheirNames) {
  for (auto name : {KinectShaders::kDepthHistImageShader, KinectShaders::kInfraredImageShader,
                    KinectShaders::kUserBodyImageShader, KinectShaders::kUserHistImageShader,
                    KinectShaders::kDepthTexShader}) {
    EXPECT_TRUE(device.HasImageProgram(name)) << name;
  }
  for (auto name : {KinectShaders::kPointCloudVertexShader, KinectShaders::kPointCloudBodyVertexShader}) {
    auto shader = device.LoadComputeShader(name);
    ASSERT_NE(shader, nullptr) << name;
    EXPECT_GE(shader->FindKernel("BakeVertexTex"), 0) << name;
  }
}

TEST_F(KinectProgramsTest, InfraredImageReadsTheMaterialAndFillsTargetsOfAnySize) {
  // 4 x 2 values; the target is twice as large and samples the nearest value.
  const std::vector<uint16_t> ir = {0, 250, 500, 1000, 1000, 500, 250, 0};
  ComputeBuffer buffer = BufferOf(PackShorts(ir));
  Material m{std::string(KinectShaders::kInfraredImageShader)};
  m.SetInt("_TexResX", 4);
  m.SetInt("_TexResY", 2);
  m.SetFloat("_MinValue", 0.0f);
  m.SetFloat("_MaxValue", 1000.0f);
  m.SetBuffer("_InfraredMap", &buffer);
  RenderTexture same(4, 2);
  ASSERT_TRUE(device.Blit(nullptr, same, m));
  // 250 of 1000 is a quarter: 0.25 * 255 + 0.5 = 64.25, stored as 64.
  EXPECT_EQ(same.GetPixel32(1, 0).r, 64);
  EXPECT_EQ(same.GetPixel32(3, 0).r, 255);
  EXPECT_EQ(same.GetPixel32(0, 1).r, 255);
  RenderTexture larger(8, 4, TextureFormat::BGRA32);
  ASSERT_TRUE(device.Blit(nullptr, larger, m));
  // Target column 4 of 8 maps to source column 2, which holds 500. Column 3 maps to source column
  // 1 with 250, and the corner (7, 3) maps to (3, 1) with 0.
  EXPECT_EQ(larger.GetPixel32(4, 0).r, 128);
  EXPECT_EQ(larger.GetPixel32(3, 0).r, 64);
  EXPECT_EQ(larger.GetPixel32(7, 3).r, 0);
  EXPECT_EQ(larger.GetPixel32(0, 3).r, 255);
}

TEST_F(KinectProgramsTest, PointCloudKernelBakesVerticesIntoAHalfFloatTexture) {
  // 10 x 9 points (not multiples of 8), every ray (0.5, -0.25, 1), depth 2 m except one hole.
  const int w = 10;
  const int h = 9;
  std::vector<float> table;
  for (int i = 0; i < w * h; ++i) table.insert(table.end(), {0.5f, -0.25f, 1.0f});
  std::vector<uint16_t> depth(w * h, 2000);
  depth[3 * w + 9] = 0;
  // The stride of 12 bytes makes one element one ray of three floats.
  ComputeBuffer space(w * h, 12);
  space.SetData(table);
  ComputeBuffer depthMap = BufferOf(PackShorts(depth));
  RenderTexture vertices(w, h, TextureFormat::RGBAHalf);

  auto shader = device.LoadComputeShader(KinectShaders::kPointCloudVertexShader);
  ASSERT_NE(shader, nullptr);
  const int kernel = shader->FindKernel("BakeVertexTex");
  shader->SetInts("PointCloudRes", {w, h});
  shader->SetFloats("SpaceScale", {-1.0f, 1.0f});
  shader->SetInt("MinDepth", 500);
  shader->SetInt("MaxDepth", 10000);
  shader->SetBuffer(kernel, "SpaceTable", &space);
  shader->SetBuffer(kernel, "DepthMap", &depthMap);
  shader->SetTexture(kernel, "PointCloudVertexTex", &vertices);
  // Groups cover 8 x 8 points, so the counts are rounded up: 10 and 9 points need 2 groups each
  // way. Plain division would give 1 and leave columns 8 and 9 and row 8 without vertices.
  ASSERT_TRUE(shader->Dispatch(kernel, (w + 7) / 8, (h + 7) / 8, 1)) << shader->LastError();

  // The last point lies in the partly filled group on both axes. Its ray times 2 m and the scale
  // gives (-1, -0.5, 2), values a half float holds exactly.
  const Color corner = vertices.GetPixel(w - 1, h - 1);
  EXPECT_FLOAT_EQ(corner.r, -1.0f);
  EXPECT_FLOAT_EQ(corner.g, -0.5f);
  EXPECT_FLOAT_EQ(corner.b, 2.0f);
  EXPECT_FLOAT_EQ(corner.a, 1.0f);
  EXPECT_EQ(vertices.GetPixel(9, 3).a, 0.0f);
}

}  // namespace
}  // namespace orvane
