#pragma once
// Sensor component for the depth camera with body tracking. The device lookup of its open path
// opens a live device or a recording, copies its images into the raw frames on the poll thread,
// feeds the body tracking worker and estimates the sensor pose (IMU filter or floor plane).
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

#include "kinect/floor/KinectFloorDetector.h"
#include "kinect/sensors/k4a/K4ACameraModel.h"
#include "kinect/sensors/k4a/K4AImuPose.h"
#include "kinect/sensors/k4a/Kinect4AzureSettings.h"
#include "platform/k4a/K4ADevice.h"
#include "platform/k4a/K4APlayback.h"
#include "platform/k4a/K4ATransformation.h"

namespace orvane {

class Kinect4AzureInterface : public K4ACameraSensor, public K4AComponentSettings {
 public:
  using K4ASensorSettings = SensorSettingsRecord<K4ASensorModes>;

  // The settings record decoded from JSON (see DepthSensorBase::DecodeSettings).
  static std::shared_ptr<BaseSensorSettings> DecodeSettings(const nlohmann::json& json);

  KinectInterop::DepthSensorPlatform GetSensorPlatform() override {
    return KinectInterop::DepthSensorPlatform::Kinect4Azure;
  }
  std::shared_ptr<BaseSensorSettings> GetSensorSettings(std::shared_ptr<BaseSensorSettings> settings) override;
  void SetSensorSettings(const std::shared_ptr<BaseSensorSettings>& settings) override;
  std::vector<KinectInterop::SensorDeviceInfo> GetAvailableSensors() override;
  std::unique_ptr<SensorData> OpenSensor(SensorHost* host, KinectInterop::FrameSource dwFlags,
                                         bool bSyncDepthAndColor, bool bSyncBodyAndDepth) override;
  void CloseSensor(SensorData* sensorData) override;
  std::string GetInterfaceClassName() const override { return "Kinect4AzureInterface"; }
  std::unique_ptr<Component> Clone() const override;

  // Intrinsics record of a calibrated camera (camType 0 depth, 1 color); throws std::runtime_error
  // "Intrinsics length is less than expected: " + count for fewer than 15 parameters.
  static std::shared_ptr<KinectInterop::CameraIntrinsics> GetCameraIntrinsics(int camType,
                                                                              const k4a::CameraCalibration& camParams) {
    return K4ACameraModel::GetCameraIntrinsics(camType, camParams);
  }
  static std::shared_ptr<KinectInterop::CameraExtrinsics> GetCameraExtrinsics(const k4a::Extrinsics& camExtr) {
    return K4ACameraModel::GetCameraExtrinsics(camExtr);
  }

  // Sensor pose (Kinect4AzureInterfacePose.cpp). Starts the IMU filter and, with floor-based pose
  // estimation, the floor detector for an opened record with this calibration.
  void InitPoseEstimation(SensorData* sensorData, const k4a::Calibration& calibration, bool withFloorDetector = true);
  void PollSensorFrames(SensorData* sensorData) override;
  // Poll thread: the images of one capture into the raw frames.
  void ProcessCameraFrames(SensorData* sensorData, const std::shared_ptr<k4a::Capture>& capture);
  // Poll thread: one IMU sample. With the IMU pose it runs the filter and sets the raw pose; with
  // the floor detector it keeps the accelerometer for the frame tick.
  void ProcessImuFrame(const K4AImuSample& imuSample);
  bool UpdateSensorData(SensorData* sensorData, SensorHost* host, bool isPlayMode) override;
  void EnablePoseStream(SensorData* sensorData, bool bEnable) override;
  KinectFloorDetector* GetFloorDetector() const { return floorDetector.get(); }
  // True once no more frames will come: a recording played to its end without looping, or a
  // device that failed while its cameras ran (unplugged). Any thread.
  bool IsStreamEnded() const { return streamEnded; }
  bool GetFlipImuRotation() const { return imuPose.FlipImuRotation(); }
  // The simulated device's true visitor silhouette in the colour camera (255 visitor, 0 room) of
  // the capture whose depth frame has that time (ticks), among the last second's (kept only while
  // keepTrueColorSilhouettes is set); null when there is none (another device, or no colour).
  // Any thread.
  std::shared_ptr<const k4a::Image> GetTrueColorSilhouette(uint64_t depthFrameTime) const;
  std::atomic<bool> keepTrueColorSilhouettes{false};

 private:
  void StartFloorDetector(SensorData* sensorData);
  // Colour and depth of one moment: within 1/kFrameFractionsApart of a frame period.
  static constexpr uint64_t kFrameFractionsApart = 4;
  bool SameMoment(const k4a::Image& a, const k4a::Image& b) const;
  // Poll thread, playing a recording: its IMU samples up to the playback position.
  void PlayRecordedImu(int64_t positionUsec);
  void StopFloorDetector();

  // Stops what runs and closes device and recording.
  void ReleaseDevice();

  std::unique_ptr<k4a::K4ADevice> kinectSensor;
  std::unique_ptr<k4a::K4APlayback> kinectPlayback;
  k4a::Calibration coordMapperCalib;
  // Set on the frame thread, read by the poll thread.
  std::atomic<bool> isCamerasStarted{false};
  std::atomic<bool> isImuStarted{false};
  int64_t playbackStartTime = 0;  // ticks; 0 = not started
  bool endOfRecordingLogged = false;
  int64_t playbackImuUsec = -1;  // recording position up to which IMU samples were played
  std::atomic<bool> streamEnded{false};
  bool colorFormatWarned = false;
  // Poll thread's own transformation and scratch images.
  std::unique_ptr<k4a::Transformation> coordMapperTransform;
  std::shared_ptr<k4a::Image> d2cColorData, c2dDepthData;

  // IMU (poll thread) and the accelerometer handed to the floor detector on the frame tick.
  K4AImuPose imuPose;
  std::mutex imuLock;
  Vector3 pendingImuAcc;
  bool pendingImuSet = false;
  std::unique_ptr<KinectFloorDetector> floorDetector;  // frame thread
  // True colour silhouettes of the last captures by depth time (poll thread writes).
  static constexpr std::size_t kTrueSilhouettesKept = 32;
  mutable std::mutex trueSilhouetteLock;
  std::deque<std::pair<uint64_t, std::shared_ptr<const k4a::Image>>> trueSilhouettes;
};

}  // namespace orvane
