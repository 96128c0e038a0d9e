// Graphics helpers of the sensor side.
#include <gtest/gtest.h>

#include "engine/graphics/ComputeBuffer.h"
#include "engine/graphics/Material.h"
#include "engine/graphics/RenderTexture.h"
#include "engine/graphics/Texture2D.h"
#include "kinect/KinectInterop.h"

namespace orvane::KinectInterop {
namespace {

TEST(BodyModelGpuHelpers, CreateRenderTextureReplacesTheTexture) {
  std::unique_ptr<RenderTexture> tex;
  ASSERT_TRUE(CreateRenderTexture(tex, 4, 2, TextureFormat::R16));
  ASSERT_NE(tex, nullptr);
  EXPECT_EQ(tex->Width(), 4);
  EXPECT_EQ(tex->Format(), TextureFormat::R16);
  EXPECT_EQ(tex->Depth(), 0);
  EXPECT_EQ(tex->filterMode, FilterMode::Point);
  EXPECT_EQ(tex->wrapMode, TextureWrapMode::Clamp);
  EXPECT_TRUE(tex->enableRandomWrite);
  EXPECT_TRUE(tex->IsCreated());

  // Changed from the default so that the next call shows it makes a new texture with default
  // settings instead of resizing the old one.
  tex->filterMode = FilterMode::Bilinear;
  ASSERT_TRUE(CreateRenderTexture(tex, 8, 8));
  EXPECT_EQ(tex->Width(), 8);
  EXPECT_EQ(tex->Format(), TextureFormat::RGBA32);
  EXPECT_EQ(tex->filterMode, FilterMode::Point);

  EXPECT_FALSE(CreateRenderTexture(tex, -1, 8));
  // A failed call leaves the pointer null, so the previous texture is gone too.
  EXPECT_EQ(tex, nullptr);
}

TEST(BodyModelGpuHelpers, ComputeBufferCreationAndData) {
  std::unique_ptr<ComputeBuffer> buf;
  ASSERT_TRUE(CreateComputeBuffer(buf, 4, 4));
  EXPECT_EQ(buf->Count(), 4);
  const std::vector<uint32_t> data = {1, 2, 3};
  // Data may be shorter than the buffer: three values go into four slots.
  EXPECT_TRUE(SetComputeBufferData(buf.get(), data));
  // Element 2 starts at byte 2 x 4 = 8, and on a little-endian machine its lowest byte comes
  // first.
  EXPECT_EQ(buf->Bytes()[8], 3);
  // Five values need 20 bytes, but the buffer holds 4 x 4 = 16.
  EXPECT_FALSE(SetComputeBufferData(buf.get(), std::vector<uint32_t>(5, 1)));
  EXPECT_FALSE(SetComputeBufferData(nullptr, data));
  EXPECT_FALSE(CreateComputeBuffer(buf, 4, 3));
  // As with textures, failure drops the buffer held before.
  EXPECT_EQ(buf, nullptr);
}

TEST(BodyModelGpuHelpers, RenderTextureReadBack) {
  RenderTexture rt(4, 4);
  rt.SetPixel32(1, 2, Color32(10, 20, 30, 255));
  Texture2D same(4, 4), small(2, 2), other(3, 4);
  EXPECT_TRUE(RenderTex2Tex2D(&rt, &same));
  EXPECT_EQ(same.GetPixel32(1, 2).g, 20);
  EXPECT_FALSE(RenderTex2Tex2D(&rt, &other));
  EXPECT_FALSE(RenderTex2Tex2D(nullptr, &same));
  EXPECT_FALSE(RenderTex2Tex2D(&rt, nullptr));

  EXPECT_TRUE(RenderTex2Tex2D(&rt, 1, 1, 2, 2, &small));
  // The block starts at (1, 1), so source pixel (1, 2) lands at (0, 1).
  EXPECT_EQ(small.GetPixel32(0, 1).b, 30);
  EXPECT_FALSE(RenderTex2Tex2D(&rt, 3, 3, 2, 2, &small));  // block leaves the render texture
  EXPECT_FALSE(RenderTex2Tex2D(&rt, 0, 0, 3, 3, &small));  // size differs

  Material mat;
  SetMatShaderFloat2(&mat, "_TexRes", 640, 576);
  // The two floats fill x and y; z and w become 0.
  EXPECT_EQ(mat.GetVector("_TexRes"), Vector4(640, 576, 0, 0));
}

}  // namespace
}  // namespace orvane::KinectInterop
