// Graphics helpers of the sensor side.
#include <stdexcept>

#include "engine/graphics/ComputeBuffer.h"
#include "engine/graphics/ComputeShader.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/Material.h"
#include "engine/graphics/RenderTexture.h"
#include "engine/graphics/Texture2D.h"
#include "kinect/KinectInterop.h"

namespace orvane::KinectInterop {

bool CreateRenderTexture(std::unique_ptr<RenderTexture>& currentTex, int width, int height,
                         TextureFormat texFormat) {
  // The old texture is given up before the new size is checked, so it is gone even when the call
  // returns false. Raw pointers taken from currentTex must not be used after this call.
  if (currentTex) currentTex->Release();
  currentTex.reset();
  if (!IsValidTextureSize(width, height, texFormat)) return false;
  auto tex = std::make_unique<RenderTexture>(width, height, texFormat, 0);
  // The settings are applied while the texture is still local; currentTex receives it fully
  // configured.
  tex->wrapMode = TextureWrapMode::Clamp;
  tex->filterMode = FilterMode::Point;
  tex->enableRandomWrite = true;
  currentTex = std::move(tex);
  return true;
}

// Replaces the buffer even when length and stride are unchanged, so earlier contents are not
// carried over and bindings to the old buffer must be renewed.
bool CreateComputeBuffer(std::unique_ptr<ComputeBuffer>& currentBuf, int bufLen, int bufStride) {
  if (currentBuf) currentBuf->Release();
  currentBuf.reset();
  if (!ComputeBuffer::IsValidSize(bufLen, bufStride)) return false;
  currentBuf = std::make_unique<ComputeBuffer>(bufLen, bufStride);
  return true;
}

bool RenderTex2Tex2D(const RenderTexture* rt, Texture2D* tex) {
  if (rt == nullptr || tex == nullptr) return false;
  if (rt->Width() != tex->Width() || rt->Height() != tex->Height()) return false;
  if (!CopyTexture(*rt, *tex)) return false;
  // Apply follows a successful copy only; a failed copy returns before it.
  tex->Apply();
  return true;
}

// The block's size must equal the whole target texture: a 64 x 32 block at (10, 20) needs a 64 x
// 32 texture and lands at its origin. Whether the block lies inside the source is left to
// CopyTexture's result.
bool RenderTex2Tex2D(const RenderTexture* rt, int texX, int texY, int texW, int texH, Texture2D* tex) {
  if (rt == nullptr || tex == nullptr) return false;
  if (tex->Width() != texW || tex->Height() != texH) return false;
  if (!CopyTexture(*rt, texX, texY, texW, texH, *tex, 0, 0)) return false;
  tex->Apply();
  return true;
}

// The vector overload in the header also ends here, after viewing its elements as raw bytes.
bool SetComputeBufferData(ComputeBuffer* computeBuffer, std::span<const uint8_t> bytes) {
  if (computeBuffer == nullptr) return false;
  return computeBuffer->SetData(bytes);
}

void SetComputeShaderInt2(ComputeShader* computeShader, std::string_view name, int x, int y) {
  if (computeShader != nullptr) computeShader->SetInts(name, {x, y});
}

void SetComputeShaderFloat2(ComputeShader* computeShader, std::string_view name, float x, float y) {
  if (computeShader != nullptr) computeShader->SetFloats(name, {x, y});
}

void SetComputeShaderFloat3(ComputeShader* computeShader, std::string_view name, float x, float y, float z) {
  if (computeShader != nullptr) computeShader->SetFloats(name, {x, y, z});
}

// Materials are given a four-component vector here, so the unused z and w are filled with zero.
void SetMatShaderFloat2(Material* mat, std::string_view name, float x, float y) {
  if (mat != nullptr) mat->SetVector(name, Vector4(x, y, 0.0f, 0.0f));
}

}  // namespace orvane::KinectInterop
