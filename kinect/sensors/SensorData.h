#pragma once
// Camera records and the per-sensor record shared by a sensor interface and the tracking manager.
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/graphics/RenderTexture.h"
#include "engine/graphics/Texture.h"
#include "kinect/BodyData.h"
#include "kinect/KinectTypes.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"

namespace orvane {
class AutoResetEvent;
class ComputeBuffer;
class DepthSensorInterface;
class Material;
class RenderTexture;
class Texture2D;
}  // namespace orvane

namespace orvane::KinectInterop {

// Pinhole camera with lens distortion. A record whose distType is None is unusable.
struct CameraIntrinsics {
  int cameraType = 0;  // 0 depth camera, 1 color camera
  int width = 0;
  int height = 0;
  float ppx = 0.0f, ppy = 0.0f;  // principal point, pixels
  float fx = 0.0f, fy = 0.0f;    // focal lengths, pixels
  DistortionType distType = DistortionType::None;
  std::vector<float> distCoeffs;  // k1..k6 for the Azure Kinect
  float codx = 0.0f, cody = 0.0f;
  float p2 = 0.0f, p1 = 0.0f;
  float maxRadius = 0.0f;
  float hFOV = 0.0f, vFOV = 0.0f;  // degrees
};

// Rigid transform between the two cameras; translation in the sensor's own unit.
struct CameraExtrinsics {
  std::vector<float> rotation;     // 3x3
  std::vector<float> translation;  // 3
};

struct SensorDeviceInfo {
  std::string sensorId;
  std::string sensorName;
  FrameSource sensorCaps = FrameSource::TypeNone;
};

// Sensor description sent to network clients.
struct NetSensorData {
  DepthSensorPlatform sensorType = DepthSensorPlatform::None;
  std::string sensorId;
  int colorImageWidth = 0, colorImageHeight = 0;
  int depthImageWidth = 0, depthImageHeight = 0;
  std::shared_ptr<CameraIntrinsics> depthCamIntr;
  std::shared_ptr<CameraIntrinsics> colorCamIntr;
  std::shared_ptr<CameraExtrinsics> depth2ColorExtr;
  std::shared_ptr<CameraExtrinsics> color2DepthExtr;
  Vector3 colorImageScale = Vector3::one;
  Vector3 depthImageScale = Vector3::one;
  Vector3 infraredImageScale = Vector3::one;
  Vector3 sensorSpaceScale = Vector3::one;
  Vector3 sensorPosition;
  Vector3 sensorRotation;   // Euler degrees
  Vector3 sensorRotOffset;  // Euler degrees
  bool sensorRotFlipZ = false;
  bool sensorRotIgnoreY = false;
};

// Sensor pose sent to network clients.
struct NetPoseData {
  Vector3 sensorPosition;
  Vector3 sensorRotation;  // Euler degrees
  uint64_t sensorPoseTime = 0;
};

// Pixel layout of the color image.
enum class ColorImageFormat : int32_t { RGBA32 = 0, BGRA32 = 1, RGB24 = 2 };

inline constexpr int kHistogramLength = 10001;  // bins 0..10000 mm

// One per opened sensor: made by the interface's OpenSensor, owned by the tracking manager.
// Frame times (last*Time) are the sensor's opaque ticks, only compared for change.
struct SensorData {
  SensorData();
  ~SensorData();
  SensorData(const SensorData&) = delete;
  SensorData& operator=(const SensorData&) = delete;

  // identity
  DepthSensorInterface* sensorInterface = nullptr;
  DepthSensorPlatform sensorIntPlatform = DepthSensorPlatform::None;
  std::unique_ptr<std::thread> pollFramesThread;
  std::unique_ptr<AutoResetEvent> threadStopEvent;

  // calibration
  std::shared_ptr<CameraIntrinsics> depthCamIntr;
  std::shared_ptr<CameraIntrinsics> colorCamIntr;
  std::shared_ptr<CameraExtrinsics> depth2ColorExtr;
  std::shared_ptr<CameraExtrinsics> color2DepthExtr;

  // scales between sensor images/space and the scene
  Vector3 colorImageScale = Vector3::one;
  Vector3 depthImageScale = Vector3::one;
  Vector3 infraredImageScale = Vector3::one;
  Vector3 sensorSpaceScale = Vector3::one;

  // color
  int colorImageWidth = 0;
  int colorImageHeight = 0;
  ColorImageFormat colorImageFormat = ColorImageFormat::RGBA32;
  int colorImageStride = 4;
  uint64_t lastColorFrameTime = 0;
  uint64_t prevColorFrameTime = 0;
  // Newest color image (a Texture2D from the sensor); KinectManager::SetColorImageTex may
  // replace it with a texture shared with its caller.
  std::shared_ptr<Texture> colorImageTexture;

  // Images rendered from depth, infrared and body index (depth size).
  std::unique_ptr<RenderTexture> depthImageTexture;
  std::unique_ptr<RenderTexture> infraredImageTexture;
  std::unique_ptr<RenderTexture> bodyImageTexture;

  // depth, millimetres, 0 = no reading
  int depthImageWidth = 0;
  int depthImageHeight = 0;
  std::vector<uint16_t> depthImage;
  uint64_t lastDepthFrameTime = 0;
  uint64_t prevDepthFrameTime = 0;

  // infrared, depth size
  std::vector<uint16_t> infraredImage;
  uint64_t lastInfraredFrameTime = 0;
  uint64_t prevInfraredFrameTime = 0;

  // pose in the scene
  Vector3 sensorPosePosition;
  Quaternion sensorPoseRotation;
  uint64_t lastSensorPoseFrameTime = 0;

  // body index per depth pixel, 255 = no body
  std::vector<uint8_t> bodyIndexImage;
  uint64_t lastBodyIndexFrameTime = 0;

  // bodies of the newest body frame
  uint32_t trackedBodiesCount = 0;
  std::vector<BodyData> alTrackedBodies;
  uint64_t lastBodyFrameTime = 0;

  // cumulative depth histogram (empty when not made)
  std::vector<int> depthHistBufferData;
  int depthHistTotalPoints = 0;
  uint64_t lastDepthHistTime = 0;

  // GPU images made from the frames (frame thread; Kinect/... image programs)
  std::unique_ptr<Material> depthImageMaterial;
  std::unique_ptr<ComputeBuffer> depthImageBuffer;  // depth, two values per element
  std::unique_ptr<ComputeBuffer> depthHistBuffer;   // 10001 ints
  uint64_t lastDepthImageTime = 0;
  std::unique_ptr<Material> infraredImageMaterial;
  std::unique_ptr<ComputeBuffer> infraredImageBuffer;
  uint64_t lastInfraredImageTime = 0;

  // cumulative user-depth histogram (empty when not made)
  std::vector<int> bodyHistBufferData;
  int bodyHistTotalPoints = 0;
  uint64_t lastBodyHistTime = 0;
  std::unique_ptr<Material> bodyImageMaterial;
  std::unique_ptr<ComputeBuffer> bodyIndexBuffer;  // body indices, four per element
  std::unique_ptr<ComputeBuffer> bodyHistBuffer;
  uint64_t lastBodyImageTime = 0;

  // point cloud and transformed frames. Consumers that want a frame set its texture or buffer
  // (shared: the sensor side may also make and drop them).
  uint64_t lastDepth2SpaceFrameTime = 0;
  std::shared_ptr<Texture2D> depthCamColorImageTexture;  // color image seen from the depth camera
  uint64_t lastDepthCamColorFrameTime = 0;
  std::vector<uint16_t> colorCamDepthImage;  // depth seen from the color camera, mm
  uint64_t lastColorCamDepthFrameTime = 0;
  std::vector<uint8_t> colorCamBodyIndexImage;  // body index seen from the color camera
  uint64_t lastColorCamBodyIndexFrameTime = 0;
  std::shared_ptr<ComputeBuffer> colorDepthBuffer;  // colorCamDepthImage, two values per element
  std::unique_ptr<RenderTexture> colorDepthTexture;  // color image of the frame in colorDepthBuffer
  uint64_t lastColorDepthBufferTime = 0;
  std::shared_ptr<ComputeBuffer> colorBodyIndexBuffer;  // colorCamBodyIndexImage, four per element
  std::unique_ptr<RenderTexture> colorBodyIndexTexture;
  uint64_t lastColorBodyIndexBufferTime = 0;

  // raw depth and infrared as textures (set the texture to get them)
  std::shared_ptr<RenderTexture> depthTexTexture;
  std::unique_ptr<Material> depthTexMaterial;
  uint64_t lastDepthTexTime = 0;
  std::shared_ptr<RenderTexture> infraredTexTexture;
  std::unique_ptr<Material> infraredTexMaterial;
  uint64_t lastInfraredTexTime = 0;
};

}  // namespace orvane::KinectInterop
