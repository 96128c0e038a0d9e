#pragma once
// Floor plane of a depth sensor's point cloud, and from it the sensor's height above the floor
// and its tilt. The owner hands it every new raw depth frame and the accelerometer's up
// direction; a task on the owning component runs the four floor programs on each new frame and
// reads the plane back two frames later, smoothing height and rotation over time.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/Task.h"
#include "kinect/sensors/FrameSlot.h"
#include "kinect/sensors/SensorData.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"

namespace orvane {

class Component;
class ComputeBuffer;
class ComputeShader;

class KinectFloorDetector {
 public:
  static constexpr float SMOOTH_TIME_THRESHOLD = 1.0f;  // seconds
  static constexpr int WAIT_FRAMES_BEFORE_GPUGET = 2;

  // Plane with unit normal: dot(normal, p) + distance = 0.
  struct FloorPlane {
    Vector3 normal = Vector3::up;
    float distance = 0.0f;
    float GetDistanceToPoint(const Vector3& p) const { return Vector3::Dot(normal, p) + distance; }
  };

  float smoothFactor = 5.0f;  // per second, of rotation and height

  KinectFloorDetector();
  ~KinectFloorDetector();
  KinectFloorDetector(const KinectFloorDetector&) = delete;
  KinectFloorDetector& operator=(const KinectFloorDetector&) = delete;

  // Sets up the programs and buffers for the record's depth size and starts the task on
  // `caller` (none: the owner calls RunKernels and ReadBackPlane itself).
  void InitFloorDetector(Component* caller, KinectInterop::SensorData* sensorData, int maxDepthMm);
  // Takes the raw depth frame when its time is new (copied under the slot's lock); distances in
  // metres. True when a new valid plane came out since the previous call.
  bool UpdateFloorDetector(const FrameSlot<std::vector<uint16_t>>& depthFrame, float minDistance,
                           float maxDistance);
  // New accelerometer sample and the accelerometer-to-depth-camera rotation (row-major 3x3).
  // A sample of (nearly) zero length carries no direction and is ignored.
  void UpdateImuUpVector(const Vector3& imuAcc, const float accDepthRot[9]);
  void FinishFloorDetector();
  // The depth camera's rays at 1 m per pixel, used instead of asking the sensor interface.
  void SetDepthSpaceTable(const std::vector<Vector3>& table);

  // Runs the four programs on the newest frame; false when none was waiting, no accelerometer
  // sample has come yet or a program is missing.
  bool RunKernels();
  // Reads the plane back and updates the results; `nowSecs` is the engine time, `frameSecs` the
  // frame duration used for smoothing.
  void ReadBackPlane(double nowSecs, double frameSecs);

  bool IsFloorValid() const { return bPlaneValid; }
  uint64_t GetDepthTimestamp() const { return lastDepthFrameTime; }
  Vector3 GetFloorPosition() const { return vPlanePos; }
  Vector3 GetFloorNormal() const { return vPlaneNorm; }
  FloorPlane GetFloorPlane() const { return floorPlane; }
  Vector3 GetSensorPosition() const { return Vector3(0.0f, fSensorHeight, 0.0f); }
  Quaternion GetSensorRotation() const { return qSensorRot; }
  Vector3 GetImuUpVector() const { return imuUpVector; }
  int GetHistBufferLength() const { return histBufferLength; }
  // Floats of the last read-back (point 0..2, normal 3..5, points fitted 6, group offset 7).
  const std::vector<float>& GetPlanePosNorm() const { return planePosNorm; }

  // Settings set at initialisation.
  int minFloorPointCount = 1024;
  float planeMaxTiltInDeg = 5.0f;
  int binAggregation = 6;
  float histBinSize = 0.008333334f;

 private:
  Task FloorRoutine();
  void BindParameters();
  void ReleaseBuffers();

  KinectInterop::SensorData* sensorData = nullptr;
  Vector3 spaceScale = Vector3::one;
  uint64_t lastDepthFrameTime = 0;
  Vector3 imuUpVector = Vector3::zero;
  bool imuUpSet = false;  // an accelerometer sample has given the up direction
  std::vector<float> histMinMax;
  std::vector<float> planePosNorm;
  int histBufferLength = 0;
  int depthWidth = 0, depthHeight = 0;
  bool spaceTableSet = false;

  std::unique_ptr<ComputeBuffer> pointCloudSpaceBuffer, pointCloudDepthBuffer, pointCloudPosBuffer,
      pointCloudOfsBuffer, pointCloudMaskBuffer, ofsHistMinMaxBuffer, ofsHistBinLeftBuffer, ofsHistBinCountBuffer,
      histCumulativeCountBuffer, planeIndicesBuffer, planePosNormBuffer;
  std::unique_ptr<ComputeShader> offsetEstShader, offsetMinMaxShader, offsetHistShader, planePointsShader;
  int offsetEstKernel = -1, offsetMinMaxKernel = -1, offsetHistKernel = -1, planePointsKernel = -1;

  bool bPlaneValid = false;
  bool bNewPlane = false;  // a valid plane read back since the last UpdateFloorDetector
  Vector3 vPlanePos = Vector3::zero;
  Vector3 vPlaneNorm = Vector3::up;
  Quaternion qSensorRot = Quaternion::identity;
  FloorPlane floorPlane;
  float fSensorHeight = 1.0f;
  double fLastTimeSecs = 0.0;

  int minDepthDistance = 0;
  int maxDepthDistance = 10000;
  bool isDepthFrameSet = false;
  Component* callerInstance = nullptr;
  TaskHandle floorRoutine;
  bool isRoutineRunning = false;
};

}  // namespace orvane
