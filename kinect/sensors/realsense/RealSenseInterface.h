#pragma once
// Sensor component for the D-series (colour, depth, infrared) and T-series (pose) cameras of
// the current platform/realsense backend. Frames are copied on the poll thread, the colour in the
// depth camera and the depth in the colour camera are computed there too, the camera model comes
// from the stream profiles and a tracking camera moves the sensor pose. No body tracking.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kinect/sensors/DepthSensorBase.h"
#include "platform/realsense/RsPipeline.h"

namespace orvane {

// The camera modes: the component's settings record beyond the base record. Each member name
// spells width, height and frame rate and is parsed at open.
struct RealSenseModes {
  enum class ColorCameraMode : int32_t {
    _320_x_180_30Fps = 10,
    _320_x_240_30Fps = 15,
    _424_x_240_30Fps = 20,
    _640_x_360_30Fps = 30,
    _640_x_480_30Fps = 35,
    _848_x_480_30Fps = 40,
    _960_x_540_30Fps = 50,
    _1280_x_720_30Fps = 60,
    _1920_x_1080_30Fps = 70
  };
  enum class DepthCameraMode : int32_t {
    _424_x_240_30Fps = 20,
    _480_x_270_30Fps = 25,
    _640_x_360_30Fps = 30,
    _640_x_480_30Fps = 35,
    _848_x_480_30Fps = 40,
    _1280_x_720_30Fps = 60
  };
  ColorCameraMode colorCameraMode = ColorCameraMode::_640_x_480_30Fps;
  DepthCameraMode depthCameraMode = DepthCameraMode::_640_x_480_30Fps;
};

// Member names; a value without a member gives its decimal number.
std::string ToString(RealSenseModes::ColorCameraMode mode);
std::string ToString(RealSenseModes::DepthCameraMode mode);

class RealSenseInterface : public DepthSensorBase, public RealSenseModes {
 public:
  using RSSensorSettings = SensorSettingsRecord<RealSenseModes>;

  // The settings record decoded from JSON (see DepthSensorBase::DecodeSettings).
  static std::shared_ptr<BaseSensorSettings> DecodeSettings(const nlohmann::json& json);

  KinectInterop::DepthSensorPlatform GetSensorPlatform() override {
    return KinectInterop::DepthSensorPlatform::RealSense;
  }
  std::shared_ptr<BaseSensorSettings> GetSensorSettings(std::shared_ptr<BaseSensorSettings> settings) override;
  void SetSensorSettings(const std::shared_ptr<BaseSensorSettings>& settings) override;
  std::vector<KinectInterop::SensorDeviceInfo> GetAvailableSensors() override;
  std::unique_ptr<SensorData> OpenSensor(SensorHost* host, KinectInterop::FrameSource dwFlags,
                                         bool bSyncDepthAndColor, bool bSyncBodyAndDepth) override;
  void CloseSensor(SensorData* sensorData) override;
  std::string GetInterfaceClassName() const override { return "RealSenseInterface"; }
  std::unique_ptr<Component> Clone() const override;

  // "_W_x_H_FPSFps" into its numbers; throws std::invalid_argument "Invalid camera mode" + text.
  static void ParseCameraMode(const std::string& sCameraMode, int& camWidth, int& camHeight, int& camFps);

  // Poll thread (RealSenseInterfaceFrames.cpp).
  void PollSensorFrames(SensorData* sensorData) override;
  void ProcessCameraFrames(SensorData* sensorData, const rs::FrameSet& frames, uint64_t deviceTimestamp);
  void PollCoordTransformFrames(SensorData* sensorData) override;
  // The newest depth frame's pixels re-projected (colour bytes per depth pixel; depth per colour
  // pixel). False until the camera model is known; throws std::invalid_argument for a target
  // smaller than the frame.
  bool TransformDepthFrameToColorFrame(SensorData* sensorData, std::vector<uint8_t>& d2cColorFrame);
  bool TransformColorFrameToDepthFrame(SensorData* sensorData, std::vector<uint16_t>& c2dDepthFrame);

  // Frame thread: the base copy, then the camera model once the stream profiles are known.
  bool UpdateSensorData(SensorData* sensorData, SensorHost* host, bool isPlayMode) override;

  // Camera records from the library's records (camType 0 depth, 1 colour).
  static std::shared_ptr<KinectInterop::CameraIntrinsics> GetCameraIntrinsics(const rs::Intrinsics& intr, int camType);
  static std::shared_ptr<KinectInterop::CameraExtrinsics> GetCameraExtrinsics(const rs::Extrinsics& extr);

  // Camera model: pixels with (0, 0) at the centre of the top-left pixel, points in metres. A
  // point with z <= 0 or any non-finite value maps to zero.
  Vector3 UnprojectPoint(const KinectInterop::CameraIntrinsics& intr, const Vector2& pixel, float depth) override;
  Vector2 ProjectPoint(const KinectInterop::CameraIntrinsics& intr, const Vector3& point) override;
  Vector3 TransformPoint(const KinectInterop::CameraExtrinsics& extr, const Vector3& point) override;

  // Frame times in microseconds from the library's milliseconds; 0 for a time that is not one.
  static uint64_t TimestampUsec(double ms);

  // The last pose a tracking camera gave (poll thread writes, under the pose lock).
  rs::Pose GetPoseData();

 private:
  // Poll thread's view of the camera model, copied from the frame thread under cameraLock.
  struct CameraModel {
    bool known = false;
    rs::Intrinsics depth, color;
    rs::Extrinsics depthToColor;
  };
  CameraModel CameraSnapshot();
  void ReleasePipeline();

  std::shared_ptr<rs::ContextBackend> backend;
  std::unique_ptr<rs::Pipeline> m_pipeline;
  std::unique_ptr<rs::PipelineProfile> activeProfile;
  bool playingRecording = false;
  bool bodyWarningLogged = false;

  // Stream profiles seen on the frames (poll thread) and the camera model made from them (frame
  // thread): one lock, never held with another.
  std::mutex cameraLock;
  rs::ProfilePtr colorStreamProfile, depthStreamProfile;
  CameraModel cameraModel;

  // Poll thread only: the newest colour and depth pixels and the depth frame last re-projected.
  std::vector<uint8_t> pollColor;
  std::vector<uint16_t> pollDepth;
  int pollColorW = 0, pollColorH = 0, pollDepthW = 0, pollDepthH = 0;
  uint64_t pollDepthTime = 0;
  uint64_t lastDepthCoordFrameTime = 0;
  std::vector<uint8_t> rawInfraredImage1;  // 8-bit infrared of the newest frame
  std::vector<uint16_t> infraredWide;
  std::vector<uint8_t> d2cScratch;
  std::vector<uint16_t> c2dScratch;
  std::vector<int32_t> c2dRects;
  std::string lastPollError;

  rs::Pose rsPoseData;  // under poseFrameLock
};

}  // namespace orvane
