#pragma once
// Joins the bodies seen by several sensors into one body list: bodies whose pelvis positions lie
// close together in world space, or that were already found to be the same person, become one
// merged body with averaged joints and a merged id that stays with the person across sensors.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kinect/BodyData.h"
#include "kinect/sensors/SensorData.h"
#include "math/Vector3.h"

namespace orvane {

class KinectUserBodyMerger {
 public:
  using BodyData = KinectInterop::BodyData;
  using SensorData = KinectInterop::SensorData;
  using SensorList = std::vector<std::unique_ptr<SensorData>>;

  static constexpr float MAX_DISTANCE_TO_CLOSE_BODY = 0.35f;  // metres
  static constexpr float WAIT_TIME_BEFORE_REMOVAL = 0.5f;     // seconds
  static constexpr int SINGLE_SENSOR_INDEX = -1;

  const SensorList& sensorDatas;  // the tracking manager's records, read in place
  std::map<std::string, uint64_t> dictSensorUserIdToUserId;  // sensor body key -> merged id
  std::map<std::string, float> dictSensorUserIdToLastUsed;   // key -> engine time last seen in a group
  std::map<std::string, float> dictSensorUserIdToFirstUsed;  // key -> engine time first mapped
  uint64_t nextUserId = 1;

  explicit KinectUserBodyMerger(const SensorList& sensorDatas);
  virtual ~KinectUserBodyMerger() = default;
  KinectUserBodyMerger(const KinectUserBodyMerger&) = delete;
  KinectUserBodyMerger& operator=(const KinectUserBodyMerger&) = delete;

  // The merged bodies of the current frame; lastBodyFrameTime is raised to the newest body
  // frame time among the sensors that have bodies.
  std::vector<BodyData> MergeUserBodies(uint64_t& lastBodyFrameTime);

  // Copies of every sensor's bodies, sensor by sensor, each marked with its sensor index.
  std::vector<BodyData> GetAllBodiesList(uint64_t& lastBodyFrameTime);
  // Moves the remaining bodies that belong with the group's first body into the group.
  void FindOverlappingBodies(std::vector<BodyData>& group, std::vector<BodyData>& remaining,
                             float mergeDistance);
  BodyData GetMergedBody(const std::vector<BodyData>& group, int n, std::vector<std::string>& lostKeys);
  // Mean world position of the joint over the bodies in which it is Tracked or better.
  Vector3 GetBodyJointAvgPos(const std::vector<BodyData>& bodies, int joint) const;
  KinectInterop::TrackingState GetBodyJointMaxState(const std::vector<BodyData>& bodies, int joint) const;
  void CalcAverageBodyJoint(const std::vector<BodyData>& bodies, int joint,
                            KinectInterop::TrackingState maxTrackingState, BodyData& body) const;
  uint64_t GetMergedBodyId(const std::vector<BodyData>& group, std::vector<std::string>& lostKeys);

  // "sensorIndex_trackingId", e.g. "1_42".
  static std::string GetSensorBodyKey(const BodyData& body);

 protected:
  // Engine time in seconds.
  virtual float Now() const;

 private:
  uint64_t MappedId(const std::string& key) const;
};

}  // namespace orvane
