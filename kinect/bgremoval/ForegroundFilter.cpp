/*
 * Three ways of writing the user mask, each as a compute shader run over the mask texture. The
 * bounds and distance filters turn boxes from world space into sensor space and pass them on with
 * the vertex texture; the body-index filter passes a map of body indices and the indices to keep.
 * ApplyFilter returns false when an input is missing or the dispatch fails, and
 * BackgroundRemovalManager then clears the mask. ReleaseFilter drops the shader, which also serves
 * as the sign that a filter is ready.
 */
#include "kinect/bgremoval/ForegroundFilter.h"

#include <algorithm>
#include <string>

#include "engine/Log.h"
#include "engine/graphics/ComputeBuffer.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/RenderTexture.h"
#include "kinect/KinectInterop.h"
#include "kinect/KinectManager.h"
#include "kinect/sensors/DepthSensorBase.h"
#include "kinect/sensors/SensorData.h"
#include "kinect/shaders/ForegroundKernels.h"
#include "kinect/shaders/ForegroundPrograms.h"
#include "kinect/shaders/KinectPrograms.h"

namespace orvane {
namespace {

// The shader is dropped again if the kernel is not found, so callers can test the shader pointer
// alone: when it is set, the index is valid too.
bool LoadKernel(std::string_view program, std::string_view kernel, std::unique_ptr<ComputeShader>& shader, int& index) {
  GraphicsDevice& device = GraphicsDevice::Current();
  KinectShaders::EnsureProgramsRegistered(device);
  shader = device.LoadComputeShader(program);
  index = shader ? shader->FindKernel(kernel) : -1;
  if (index < 0) shader.reset();
  return index >= 0;
}

// Runs the kernel over the mask: 8 x 8 groups, rounded up so that no edge row or column is left.
bool DispatchOverMask(ComputeShader& cs, int kernel, RenderTexture& alpha) {
  cs.SetTexture(kernel, "_AlphaTex", &alpha);
  // For a width of 100 this gives (100 + 7) / 8 = 13 groups, which cover 104 pixels; plain
  // division would give 12 and leave the last 4 pixels unwritten.
  if (cs.Dispatch(kernel, (alpha.Width() + 7) / 8, (alpha.Height() + 7) / 8, 1)) return true;
  Log::Error("Background removal filter failed: " + cs.LastError());
  return false;
}

}  // namespace

// A negative index selects all users. An empty slot, whose id is 0, yields an empty list, so
// asking for an absent player keeps nobody instead of everybody.
std::vector<uint64_t> ForegroundFilter::KeptUsers(const KinectManager& manager, int playerIndex) {
  if (playerIndex < 0) return manager.GetAllUserIds();
  const uint64_t id = manager.GetUserIdByIndex(playerIndex);
  if (id == 0) return {};
  return {id};
}

// Takes one corner of a box and its three neighbours, and returns the corner with the three edges
// leaving it. Edges are needed because a box aligned with the world axes is usually tilted in
// sensor space. The squared lengths give the range for a projection test: a point at offset d from
// the corner is within an edge e when dot(d, e) lies between 0 and dot(e, e). For an edge of
// length 2 that upper limit is 4.
SensorSpaceBox ToSensorSpace(const Matrix4x4& w, const Vector3& p0, const Vector3& pX, const Vector3& pY,
                             const Vector3& pZ) {
  const Vector3 m = w.MultiplyPoint3x4(p0);
  const Vector3 ex = w.MultiplyPoint3x4(pX) - m, ey = w.MultiplyPoint3x4(pY) - m, ez = w.MultiplyPoint3x4(pZ) - m;
  const auto v4 = [](const Vector3& v) { return Vector4(v.x, v.y, v.z, 0.0f); };
  return {v4(m), v4(ex), v4(ey), v4(ez), Vector4(Vector3::Dot(ex, ex), Vector3::Dot(ey, ey), Vector3::Dot(ez, ez), 0)};
}

// ---- By body bounds ----

bool BackgroundRemovalByBodyBounds::InitFilter(const ForegroundFilterContext&) {
  if (!LoadKernel(KinectShaders::kForegroundBodyShader, KinectShaders::kForegroundBodyKernel, shader_, kernel_)) {
    Log::Error("Could not init the background removal by body bounds!");
    return false;
  }
  // The arrays get their full size once; ApplyFilter then writes by index and relies on its count
  // check to stay inside them.
  for (auto* a : {&bodyPosMin, &bodyPosMaxX, &bodyPosMaxY, &bodyPosMaxZ, &bodyPosDot}) a->assign(MAX_BODY_COUNT, {});
  return true;
}

bool BackgroundRemovalByBodyBounds::ApplyFilter(const ForegroundFilterContext& ctx, RenderTexture& alpha) {
  if (!shader_ || !ctx.manager || !ctx.sensor || !ctx.vertexTexture) return false;
  // The sensor's matrix leads from sensor to world, so its inverse takes the world-space boxes to
  // the sensor.
  const Matrix4x4 w = ctx.sensor->GetSensorToWorldMatrix().Inverse();
  // Boxes are packed: a user without a known box takes no slot, and never more than the arrays.
  int count = 0;
  for (uint64_t id : KeptUsers(*ctx.manager, ctx.playerIndex)) {
    if (count >= MAX_BODY_COUNT) break;
    Vector3 m, M;
    if (!ctx.manager->GetUserBoundingBox(id, nullptr, ctx.sensorIndex, Rect{}, m, M)) continue;
    // The offsets widen the box: they are subtracted on the minimum sides and added on the maximum
    // sides. A minimum x of -0.3 with a left offset of 0.1 gives -0.4. The other three corners
    // each differ from p0 in one coordinate, as ToSensorSpace expects.
    const Vector3 p0{m.x - leftOffset, m.y - offsetToFloor, m.z - frontOffset};
    const SensorSpaceBox b = ToSensorSpace(w, p0, {M.x + rightOffset, p0.y, p0.z}, {p0.x, M.y + headOffset, p0.z},
                                           {p0.x, p0.y, M.z + backOffset});
    bodyPosMin[count] = b.min, bodyPosMaxX[count] = b.edgeX, bodyPosMaxY[count] = b.edgeY;
    bodyPosMaxZ[count] = b.edgeZ, bodyPosDot[count] = b.dot;
    ++count;
  }
  ComputeShader& cs = *shader_;
  // Entries past the count still hold boxes from earlier frames, so the count has to go along with
  // the arrays. With no boxes the kernel still runs, with a count of 0.
  cs.SetInt("_NumBodies", count);
  cs.SetVectorArray("_BodyPosMin", bodyPosMin);
  cs.SetVectorArray("_BodyPosMaxX", bodyPosMaxX);
  cs.SetVectorArray("_BodyPosMaxY", bodyPosMaxY);
  cs.SetVectorArray("_BodyPosMaxZ", bodyPosMaxZ);
  cs.SetVectorArray("_BodyPosDot", bodyPosDot);
  cs.SetTexture(kernel_, "_VertexTex", const_cast<Texture*>(ctx.vertexTexture));
  return DispatchOverMask(cs, kernel_, alpha);
}

// After this ApplyFilter returns false until InitFilter has loaded the shader again.
void BackgroundRemovalByBodyBounds::ReleaseFilter(const ForegroundFilterContext&) {
  shader_.reset();
  kernel_ = -1;
}

// ---- By distance ----

bool BackgroundRemovalByDist::InitFilter(const ForegroundFilterContext&) { return true; }

// The shader is loaded on first use, as InitFilter does nothing. A failed load is tried again on
// the next call, and the same path reloads the shader after ReleaseFilter.
bool BackgroundRemovalByDist::ApplyFilter(const ForegroundFilterContext& ctx, RenderTexture& alpha) {
  if (!shader_ && !LoadKernel(KinectShaders::kForegroundDistShader, KinectShaders::kForegroundDistKernel, shader_, kernel_))
    return false;
  if (!ctx.sensor || !ctx.vertexTexture) return false;
  const Matrix4x4 w = ctx.sensor->GetSensorToWorldMatrix().Inverse();
  // The limits are world coordinates and are read on each call, so a changed limit or a moved
  // sensor counts from the next processed frame.
  const SensorSpaceBox b = ToSensorSpace(w, {xMin, yMin, zMin}, {xMax, yMin, zMin}, {xMin, yMax, zMin}, {xMin, yMin, zMax});
  ComputeShader& cs = *shader_;
  cs.SetVector("_PosMin", b.min);
  cs.SetVector("_PosMaxX", b.edgeX);
  cs.SetVector("_PosMaxY", b.edgeY);
  cs.SetVector("_PosMaxZ", b.edgeZ);
  cs.SetVector("_PosDot", b.dot);
  cs.SetTexture(kernel_, "_VertexTex", const_cast<Texture*>(ctx.vertexTexture));
  return DispatchOverMask(cs, kernel_, alpha);
}

void BackgroundRemovalByDist::ReleaseFilter(const ForegroundFilterContext&) {
  shader_.reset();
  kernel_ = -1;
}

// ---- By body index ----

bool BackgroundRemovalByBodyIndex::InitFilter(const ForegroundFilterContext& ctx) {
  KinectInterop::SensorData* sd = ctx.sensorData;
  if (!sd) return false;
  if (ctx.colorResolution) {
    if (sd->colorImageWidth <= 0 || sd->colorImageHeight <= 0) {
      Log::Error("Could not init the background removal by body index!");
      return false;
    }
    if (!sd->colorBodyIndexBuffer) {
      // One byte per pixel, four per element, rounded up so that no pixel is lost.
      const std::size_t pixels = static_cast<std::size_t>(sd->colorImageWidth) * sd->colorImageHeight;
      // For 10 pixels this makes (10 + 3) / 4 = 3 elements of 4 bytes, 12 bytes in all.
      sd->colorBodyIndexBuffer = std::make_shared<ComputeBuffer>(static_cast<int>((pixels + 3) / 4), 4);
      // No body anywhere until the first frame arrives (a zero byte would be body 0).
      const auto bytes = sd->colorBodyIndexBuffer->Data<uint8_t>();
      std::fill(bytes.begin(), bytes.end(), uint8_t{255});
      // Remembered so that ReleaseFilter drops the map only if it was made here.
      bColorBiBufferCreated = true;
    }
  }
  if (!LoadKernel(KinectShaders::kForegroundBodyIndexShader, KinectShaders::kForegroundBodyIndexKernel, shader_,
                  kernel_)) {
    Log::Error("Could not init the background removal by body index!");
    return false;
  }
  return true;
}

bool BackgroundRemovalByBodyIndex::ApplyFilter(const ForegroundFilterContext& ctx, RenderTexture& alpha) {
  KinectInterop::SensorData* sd = ctx.sensorData;
  if (!shader_ || !sd || !ctx.manager) return false;
  // Colour resolution reads the colour-camera map; depth resolution only the depth camera's own,
  // which has the mask's size (never the colour-sized map).
  ComputeBuffer* map = nullptr;
  if (ctx.colorResolution) {
    map = sd->colorBodyIndexBuffer.get();
  } else if (!sd->bodyIndexImage.empty()) {
    const int elements = static_cast<int>((sd->bodyIndexImage.size() + 3) / 4);
    // The buffer is kept between frames and replaced only when the element count changes; its
    // content is uploaded anew on each call.
    if (!depthBodyIndexBuffer_ || depthBodyIndexBuffer_->Count() != elements)
      depthBodyIndexBuffer_ = std::make_shared<ComputeBuffer>(elements, 4);
    KinectInterop::SetComputeBufferData(depthBodyIndexBuffer_.get(), sd->bodyIndexImage);
    map = depthBodyIndexBuffer_.get();
  }
  if (!map) return false;

  const std::vector<uint64_t> users = KeptUsers(*ctx.manager, ctx.playerIndex);
  // Unused entries must be -1, since 0 is a valid body index and entries of an earlier frame would
  // otherwise keep users that have left.
  std::fill(std::begin(userBodyIndex), std::end(userBodyIndex), -1);
  int n = 0;
  for (uint64_t id : users) {
    if (n >= KinectShaders::kMaxForegroundBodies) break;
    const int bi = ctx.manager->GetBodyIndexByUserId(id);
    // Users without a body index are skipped and the rest are packed from entry 0.
    if (bi >= 0) userBodyIndex[n++] = bi;
  }
  ComputeShader& cs = *shader_;
  cs.SetInt("_TexResX", alpha.Width());
  cs.SetInt("_TexResY", alpha.Height());
  // Keeping all users has its own switch, so an empty list for a single absent player is not
  // mistaken for it.
  cs.SetInt("_BodyIndexAll", ctx.playerIndex < 0 ? 1 : 0);
  for (int k = 0; k < KinectShaders::kMaxForegroundBodies; ++k)
    cs.SetInt("_BodyIndex" + std::to_string(k), userBodyIndex[k]);
  cs.SetBuffer(kernel_, "_BodyIndexMap", map);
  return DispatchOverMask(cs, kernel_, alpha);
}

// With a null record the colour-camera map is not touched, as it went away with its owner; the
// filter's own buffer and shader are released either way.
void BackgroundRemovalByBodyIndex::ReleaseFilter(const ForegroundFilterContext& ctx) {
  // The colour-camera map belongs to whoever made it: released here only when this filter did.
  if (bColorBiBufferCreated && ctx.sensorData) ctx.sensorData->colorBodyIndexBuffer.reset();
  // Cleared so that a second release cannot drop a map that someone else has made in the meantime.
  bColorBiBufferCreated = false;
  depthBodyIndexBuffer_.reset();
  shader_.reset();
  kernel_ = -1;
}

}  // namespace orvane
