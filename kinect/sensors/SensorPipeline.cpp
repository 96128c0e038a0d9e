/*
 * Drives a sensor record through its life by calling the interface stored in it, adding the work
 * common to all sensors. InitSensorData makes the GPU images and buffers before the interface sees
 * the record, and CloseSensor releases them after the interface has closed. In between,
 * UpdateSensorData saves the old frame times and UpdateSensorTextures hands them on, so the
 * texture call belongs after the update of the same tick. Every entry point checks for a null
 * record or interface first.
 */
#include "kinect/sensors/SensorPipeline.h"

#include <memory>
#include <string>

#include "engine/graphics/ComputeBuffer.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/Material.h"
#include "engine/graphics/RenderTexture.h"
#include "kinect/KinectInterop.h"
#include "kinect/sensors/DepthSensorInterface.h"
#include "kinect/shaders/KinectPrograms.h"

namespace orvane::KinectInterop {

namespace {

// Image texture of depth size (default format), kept when it already has that size.
void EnsureImageTexture(std::unique_ptr<RenderTexture>& tex, int w, int h) {
  // A matching texture is kept, so a repeated init does not replace it; any other size makes a new
  // one.
  if (tex && tex->Width() == w && tex->Height() == h) return;
  CreateRenderTexture(tex, w, h);
}

void ReleaseImage(std::unique_ptr<RenderTexture>& tex) {
  // Null is accepted, because an image that was not requested was never made, and the reset lets a
  // second close pass harmlessly.
  if (tex) tex->Release();
  tex.reset();
}

void ReleaseBuffer(std::unique_ptr<ComputeBuffer>& buf) {
  if (buf) buf->Release();
  buf.reset();
}

}  // namespace

void InitSensorData(SensorData* sensorData, SensorHost* host) {
  if (!sensorData || !sensorData->sensorInterface) return;
  GraphicsDevice& device = GraphicsDevice::Current();
  // Must come before the HasImageProgram checks below, which decide whether an image is set up at
  // all.
  KinectShaders::EnsureProgramsRegistered(device);
  SensorData& sd = *sensorData;
  const int w = sd.depthImageWidth;
  const int h = sd.depthImageHeight;
  // A non-positive size counts as no pixels, which skips all image setup below.
  const int pixels = w > 0 && h > 0 ? w * h : 0;
  const SensorHostSettings settings = host ? host->GetSensorHostSettings() : SensorHostSettings{};
  // Without a host no images are made, even though default settings were filled in above; the
  // interface is still initialised at the end.
  if (IsDirectX11Available() && host && pixels > 0) {
    using DepthType = DepthTextureType;
    using InfraredType = InfraredTextureType;
    using BodyType = BodyTextureType;
    // The image needs three things: a raw depth array already allocated by the sensor, a host
    // asking for the texture rather than raw data, and a registered program. If one is missing,
    // the texture, material and buffers stay as they were.
    if (!sd.depthImage.empty() && settings.getDepthFrames == DepthType::DepthTexture &&
        device.HasImageProgram(KinectShaders::kDepthHistImageShader)) {
      EnsureImageTexture(sd.depthImageTexture, w, h);
      sd.depthImageMaterial = std::make_unique<Material>(std::string(KinectShaders::kDepthHistImageShader));
      // Two 16-bit depths share one 4-byte element, rounded up so an odd last pixel has room: 5
      // pixels need (5 + 1) / 2 = 3 elements.
      CreateComputeBuffer(sd.depthImageBuffer, (pixels + 1) / 2, 4);
      CreateComputeBuffer(sd.depthHistBuffer, kHistogramLength, 4);
    }
    if (!sd.infraredImage.empty() && settings.getInfraredFrames == InfraredType::InfraredTexture &&
        device.HasImageProgram(KinectShaders::kInfraredImageShader)) {
      EnsureImageTexture(sd.infraredImageTexture, w, h);
      sd.infraredImageMaterial = std::make_unique<Material>(std::string(KinectShaders::kInfraredImageShader));
      CreateComputeBuffer(sd.infraredImageBuffer, (pixels + 1) / 2, 4);
    }
    const BodyType body = settings.getBodyFrames;
    if (!sd.bodyIndexImage.empty() && (body == BodyType::BodyTexture || body == BodyType::UserTexture)) {
      // The two body modes share one texture and material and differ only in the program chosen
      // here.
      const std::string_view shader =
          body == BodyType::BodyTexture ? KinectShaders::kUserBodyImageShader : KinectShaders::kUserHistImageShader;
      if (device.HasImageProgram(shader)) {
        EnsureImageTexture(sd.bodyImageTexture, w, h);
        sd.bodyImageMaterial = std::make_unique<Material>(std::string(shader));
        // Four one-byte body indices fit one 4-byte element, rounded up: 10 pixels need (10 + 3) /
        // 4 = 3 elements.
        CreateComputeBuffer(sd.bodyIndexBuffer, (pixels + 3) / 4, 4);
        // The depth buffer is shared with the depth image, so it is made here only when the depth
        // block above did not make it.
        if (!sd.depthImageBuffer) CreateComputeBuffer(sd.depthImageBuffer, (pixels + 1) / 2, 4);
        if (!sd.bodyHistBuffer) CreateComputeBuffer(sd.bodyHistBuffer, kHistogramLength, 4);
      }
    }
  }
  sd.sensorInterface->InitSensorData(sensorData, host);
}

void CloseSensor(SensorData* sensorData) {
  if (!sensorData || !sensorData->sensorInterface) return;
  // The interface closes first, while the record's images and buffers still exist for it to use.
  sensorData->sensorInterface->CloseSensor(sensorData);
  SensorData& sd = *sensorData;
  ReleaseImage(sd.depthImageTexture);
  ReleaseImage(sd.infraredImageTexture);
  ReleaseImage(sd.bodyImageTexture);
  sd.depthImageMaterial.reset();
  sd.infraredImageMaterial.reset();
  sd.bodyImageMaterial.reset();
  ReleaseBuffer(sd.depthImageBuffer);
  ReleaseBuffer(sd.depthHistBuffer);
  ReleaseBuffer(sd.infraredImageBuffer);
  ReleaseBuffer(sd.bodyIndexBuffer);
  ReleaseBuffer(sd.bodyHistBuffer);
}

void PollSensorFrames(SensorData* sensorData) {
  if (!sensorData || !sensorData->sensorInterface) return;
  DepthSensorInterface* sensor = sensorData->sensorInterface;
  sensor->PollSensorFrames(sensorData);
  sensor->PollCoordTransformFrames(sensorData);
  // Has to stay last: ScriptedBodyInterface, for one, counts the iteration as finished in this
  // call, and waiters rely on its frame being stored by then.
  sensor->ProcessSensorDataInThread(sensorData);
}

bool UpdateSensorData(SensorData* sensorData, SensorHost* host, bool isPlayMode) {
  if (!sensorData || !sensorData->sensorInterface) return false;
  // Saved before the interface runs, since its update may move the last times on; afterwards a
  // difference between the two marks a new frame.
  sensorData->prevDepthFrameTime = sensorData->lastDepthFrameTime;
  sensorData->prevInfraredFrameTime = sensorData->lastInfraredFrameTime;
  sensorData->prevColorFrameTime = sensorData->lastColorFrameTime;

  const bool result = sensorData->sensorInterface->UpdateSensorData(sensorData, host, isPlayMode);

  // Both streams must advance in the same call: with depth going from 100 to 133 while color stays
  // at 100, the transformed textures are not updated. The test is for change, not for a larger
  // value, as the times are opaque ticks.
  if (sensorData->lastDepthFrameTime != sensorData->prevDepthFrameTime &&
      sensorData->lastColorFrameTime != sensorData->prevColorFrameTime && !isPlayMode) {
    sensorData->sensorInterface->UpdateTransformedFrameTextures(sensorData, host);
  }
  // The interface's own result is returned, whether or not the transformed pass ran.
  return result;
}

bool UpdateSensorTextures(SensorData* sensorData, SensorHost* host) {
  if (!sensorData || !sensorData->sensorInterface) return false;
  // Passes the depth and infrared times from before the last update, so the interface can tell
  // which images are out of date.
  return sensorData->sensorInterface->UpdateSensorTextures(sensorData, host, sensorData->prevDepthFrameTime,
                                                           sensorData->prevInfraredFrameTime);
}

Matrix4x4 GetSensorToWorldMatrix(SensorData* sensorData) {
  // The identity matrix leaves points unchanged, as if the sensor stood unrotated at the scene
  // origin.
  if (!sensorData || !sensorData->sensorInterface) return Matrix4x4::identity;
  return sensorData->sensorInterface->GetSensorToWorldMatrix();
}

Transform* GetSensorTransform(SensorData* sensorData) {
  if (!sensorData || !sensorData->sensorInterface) return nullptr;
  return sensorData->sensorInterface->GetSensorTransform();
}

Vector3 MapDepthPointToSpaceCoords(SensorData* sensorData, const Vector2& depthPos, uint16_t depthVal) {
  // Zero is also a possible coordinate, so a caller of these mapping functions cannot tell a
  // missing interface from a real zero result by the value alone.
  if (!sensorData || !sensorData->sensorInterface) return Vector3::zero;
  return sensorData->sensorInterface->MapDepthPointToSpaceCoords(sensorData, depthPos, depthVal);
}

Vector2 MapSpacePointToDepthCoords(SensorData* sensorData, const Vector3& spacePos) {
  if (!sensorData || !sensorData->sensorInterface) return Vector2::zero;
  return sensorData->sensorInterface->MapSpacePointToDepthCoords(sensorData, spacePos);
}

Vector3 MapColorPointToSpaceCoords(SensorData* sensorData, const Vector2& colorPos, uint16_t depthVal) {
  if (!sensorData || !sensorData->sensorInterface) return Vector3::zero;
  return sensorData->sensorInterface->MapColorPointToSpaceCoords(sensorData, colorPos, depthVal);
}

Vector2 MapSpacePointToColorCoords(SensorData* sensorData, const Vector3& spacePos) {
  if (!sensorData || !sensorData->sensorInterface) return Vector2::zero;
  return sensorData->sensorInterface->MapSpacePointToColorCoords(sensorData, spacePos);
}

Vector2 MapDepthPointToColorCoords(SensorData* sensorData, const Vector2& depthPos, uint16_t depthVal) {
  if (!sensorData || !sensorData->sensorInterface) return Vector2::zero;
  return sensorData->sensorInterface->MapDepthPointToColorCoords(sensorData, depthPos, depthVal);
}

// Takes a distance range where the depth-to-color mapping takes one depth value; both limits are
// forwarded unchecked, so their meaning and order are up to the interface.
Vector2 MapColorPointToDepthCoords(SensorData* sensorData, const Vector2& colorPos, int minDist, int maxDist) {
  if (!sensorData || !sensorData->sensorInterface) return Vector2::zero;
  return sensorData->sensorInterface->MapColorPointToDepthCoords(sensorData, colorPos, minDist, maxDist);
}

}  // namespace orvane::KinectInterop
