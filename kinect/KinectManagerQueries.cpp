// Tracking manager queries about sensors, bodies and users. Every query gives a neutral value
// for an id that is not a user, a joint outside 0..31 or a sensor index without a sensor.
#include <algorithm>

#include "engine/Time.h"
#include "kinect/KinectManager.h"
#include "kinect/sensors/SensorPipeline.h"

namespace orvane {

using KinectInterop::BodyData;

namespace {

constexpr int kSlots = KinectInterop::Constants::MaxBodyCount;

bool IsJointIndex(int joint) { return joint >= 0 && joint < KinectInterop::kJointCount; }

}  // namespace

float KinectManager::GetEngineTime() const { return static_cast<float>(Time::EngineTime()); }

float KinectManager::GetRealTimeSinceStartup() const { return static_cast<float>(Time::RealTimeSinceStartup()); }

Vector3 KinectManager::GetSensorSpaceScale(int sensorIndex) const {
  const SensorData* sensorData = GetSensorData(sensorIndex);
  return sensorData ? sensorData->sensorSpaceScale : Vector3::one;
}

Matrix4x4 KinectManager::GetSensorToWorldMatrix(int sensorIndex) const {
  SensorData* sensorData = GetSensorData(sensorIndex);
  return sensorData ? KinectInterop::GetSensorToWorldMatrix(sensorData) : Matrix4x4::identity;
}

const BodyData* KinectManager::GetUserBody(uint64_t userId) const {
  if (!userManager) return nullptr;
  const auto it = userManager->dictUserIdToIndex.find(userId);
  if (it == userManager->dictUserIdToIndex.end()) return nullptr;
  const int index = it->second;
  if (index < 0 || index >= static_cast<int>(trackedBodiesCount) || index >= static_cast<int>(alTrackedBodies.size()))
    return nullptr;
  const BodyData& body = alTrackedBodies[index];
  return body.bIsTracked ? &body : nullptr;
}

bool KinectManager::IsUserDetected(int i) const {
  return userManager && i >= 0 && i < kSlots && userManager->aUserIndexIds[i] != 0;
}

bool KinectManager::IsUserTracked(uint64_t userId) const {
  return userManager && userManager->dictUserIdToIndex.count(userId) > 0;
}

int KinectManager::GetUsersCount() const {
  return userManager ? static_cast<int>(userManager->alUserIds.size()) : 0;
}

std::vector<uint64_t> KinectManager::GetAllUserIds() const {
  return userManager ? userManager->alUserIds : std::vector<uint64_t>{};
}

int KinectManager::GetMaxUserIndex() const {
  if (!userManager) return -1;
  for (int i = kSlots - 1; i >= 0; --i) {
    if (userManager->aUserIndexIds[i] != 0) return i;
  }
  return -1;
}

std::vector<int> KinectManager::GetAllUserIndices() const {
  std::vector<int> indices;
  if (!userManager) return indices;
  for (int i = 0; i < kSlots; ++i) {
    if (userManager->aUserIndexIds[i] != 0) indices.push_back(i);
  }
  return indices;
}

uint64_t KinectManager::GetUserIdByIndex(int i) const {
  return userManager && i >= 0 && i < kSlots ? userManager->aUserIndexIds[i] : 0;
}

int KinectManager::GetUserIndexById(uint64_t userId) const {
  if (!userManager || userId == 0) return -1;
  for (int i = 0; i < kSlots; ++i) {
    if (userManager->aUserIndexIds[i] == userId) return i;
  }
  return -1;
}

uint64_t KinectManager::GetPrimaryUserID() const { return userManager ? userManager->liPrimaryUserId : 0; }

bool KinectManager::SetPrimaryUserID(uint64_t userId) {
  if (!userManager) return false;
  if (userId != 0 && !IsUserTracked(userId)) return false;
  userManager->liPrimaryUserId = userId;
  return true;
}

BodyData KinectManager::GetUserBodyData(uint64_t userId) const {
  const BodyData* body = GetUserBody(userId);
  return body ? *body : BodyData(KinectInterop::kJointCount);
}

Vector3 KinectManager::GetUserPosition(uint64_t userId) const {
  const BodyData* body = GetUserBody(userId);
  return body ? body->position : Vector3::zero;
}

KinectInterop::TrackingState KinectManager::GetJointTrackingState(uint64_t userId, int joint) const {
  const BodyData* body = GetUserBody(userId);
  if (!body || !IsJointIndex(joint) || joint >= static_cast<int>(body->joint.size()))
    return KinectInterop::TrackingState::NotTracked;
  return body->joint[joint].trackingState;
}

bool KinectManager::IsJointTracked(uint64_t userId, int joint) const {
  const auto state = GetJointTrackingState(userId, joint);
  return ignoreInferredJoints ? state > KinectInterop::TrackingState::Inferred
                              : state != KinectInterop::TrackingState::NotTracked;
}

Vector3 KinectManager::GetJointPosition(uint64_t userId, int joint) const {
  const BodyData* body = GetUserBody(userId);
  if (!body || !IsJointIndex(joint) || joint >= static_cast<int>(body->joint.size())) return Vector3::zero;
  return body->joint[joint].position;
}

}  // namespace orvane
