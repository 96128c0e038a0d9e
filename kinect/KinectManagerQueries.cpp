// Tracking manager queries about sensors, bodies and users. Every query gives a neutral value
// for an id that is not a user, a joint outside 0..31 or a sensor index without a sensor.
#include <algorithm>
#include <cmath>

#include "engine/Time.h"
#include "kinect/KinectManager.h"
#include "kinect/sensors/DepthSensorBase.h"
#include "kinect/sensors/SensorPipeline.h"

namespace orvane {

using KinectInterop::BodyData;

namespace {

constexpr int kSlots = KinectInterop::Constants::MaxBodyCount;

bool IsJointIndex(int joint) { return joint >= 0 && joint < KinectInterop::kJointCount; }

const KinectInterop::JointData* JointOf(const BodyData* body, int joint) {
  if (!body || !IsJointIndex(joint) || joint >= static_cast<int>(body->joint.size())) return nullptr;
  return &body->joint[joint];
}

// The record's body at bodyIndex, when the index is below the record's count.
const BodyData* SensorBody(const KinectInterop::SensorData* sensorData, int bodyIndex) {
  if (!sensorData || bodyIndex < 0 || bodyIndex >= static_cast<int>(sensorData->trackedBodiesCount) ||
      bodyIndex >= static_cast<int>(sensorData->alTrackedBodies.size()))
    return nullptr;
  return &sensorData->alTrackedBodies[bodyIndex];
}

// x and y times the record's sensor space scale; unscaled without the record.
Vector3 ScaledXY(const Vector3& point, const KinectInterop::SensorData* sensorData) {
  if (!sensorData) return point;
  return {point.x * sensorData->sensorSpaceScale.x, point.y * sensorData->sensorSpaceScale.y, point.z};
}

Vector3 Negated(Vector3 v, bool flipX, bool flipZ) {
  if (flipX) v.x = -v.x;
  if (flipZ) v.z = -v.z;
  return v;
}

}  // namespace

float KinectManager::GetEngineTime() const { return static_cast<float>(Time::EngineTime()); }

float KinectManager::GetRealTimeSinceStartup() const { return static_cast<float>(Time::RealTimeSinceStartup()); }

Vector3 KinectManager::GetSensorSpaceScale(int sensorIndex) const {
  const SensorData* sensorData = GetSensorData(sensorIndex);
  return sensorData ? sensorData->sensorSpaceScale : Vector3::one;
}

Vector3 KinectManager::GetBodySensorSpaceScale() const {
  // The primary body sensor is not set in play mode: sensor 0 then.
  return GetSensorSpaceScale(GetSensorData(btSensorIndex) ? btSensorIndex : 0);
}

Matrix4x4 KinectManager::GetSensorToWorldMatrix(int sensorIndex) const {
  SensorData* sensorData = GetSensorData(sensorIndex);
  return sensorData ? KinectInterop::GetSensorToWorldMatrix(sensorData) : Matrix4x4::identity;
}

const BodyData* KinectManager::GetUserBody(uint64_t userId) const {
  if (!userManager) return nullptr;
  const int index = userManager->GetUserBodyIndex(userId);
  if (index < 0 || index >= static_cast<int>(trackedBodiesCount) || index >= static_cast<int>(alTrackedBodies.size()))
    return nullptr;
  const BodyData& body = alTrackedBodies[index];
  return body.bIsTracked ? &body : nullptr;
}

bool KinectManager::IsUserDetected(int i) const {
  return userManager && userManager->GetUserIdInSlot(i) != 0;
}

bool KinectManager::IsUserTracked(uint64_t userId) const {
  return userManager && userManager->HasUser(userId);
}

int KinectManager::GetUsersCount() const {
  return userManager ? static_cast<int>(userManager->GetUserIds().size()) : 0;
}

std::vector<uint64_t> KinectManager::GetAllUserIds() const {
  return userManager ? userManager->GetUserIds() : std::vector<uint64_t>{};
}

int KinectManager::GetMaxUserIndex() const {
  if (!userManager) return -1;
  for (int i = kSlots - 1; i >= 0; --i) {
    if (userManager->GetUserIdInSlot(i) != 0) return i;
  }
  return -1;
}

std::vector<int> KinectManager::GetAllUserIndices() const {
  std::vector<int> indices;
  if (!userManager) return indices;
  for (int i = 0; i < kSlots; ++i) {
    if (userManager->GetUserIdInSlot(i) != 0) indices.push_back(i);
  }
  return indices;
}

uint64_t KinectManager::GetUserIdByIndex(int i) const {
  return userManager ? userManager->GetUserIdInSlot(i) : 0;
}

int KinectManager::GetUserIndexById(uint64_t userId) const {
  return userManager ? userManager->GetUserSlot(userId) : -1;
}

uint64_t KinectManager::GetPrimaryUserID() const { return userManager ? userManager->GetPrimaryUserId() : 0; }

bool KinectManager::SetPrimaryUserID(uint64_t userId) {
  if (!userManager) return false;
  if (userId != 0 && !IsUserTracked(userId)) return false;
  userManager->SetPrimaryUserId(userId);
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

// ---- Sensor queries ----

uint64_t KinectManager::GetColorFrameTime(int sensorIndex) const {
  const SensorData* sd = GetSensorData(sensorIndex);
  return sd ? sd->lastColorFrameTime : 0;
}

uint64_t KinectManager::GetDepthFrameTime(int sensorIndex) const {
  const SensorData* sd = GetSensorData(sensorIndex);
  return sd ? sd->lastDepthFrameTime : 0;
}

uint64_t KinectManager::GetInfraredFrameTime(int sensorIndex) const {
  const SensorData* sd = GetSensorData(sensorIndex);
  return sd ? sd->lastInfraredFrameTime : 0;
}

uint64_t KinectManager::GetBodyFrameTime(int sensorIndex) const {
  const SensorData* sd = GetSensorData(sensorIndex);
  return sd ? sd->lastBodyFrameTime : 0;
}

uint64_t KinectManager::GetBodyIndexFrameTime(int sensorIndex) const {
  const SensorData* sd = GetSensorData(sensorIndex);
  return sd ? sd->lastBodyIndexFrameTime : 0;
}

int KinectManager::GetColorImageWidth(int sensorIndex) const {
  const SensorData* sd = GetSensorData(sensorIndex);
  return sd ? sd->colorImageWidth : 0;
}

int KinectManager::GetColorImageHeight(int sensorIndex) const {
  const SensorData* sd = GetSensorData(sensorIndex);
  return sd ? sd->colorImageHeight : 0;
}

int KinectManager::GetDepthImageWidth(int sensorIndex) const {
  const SensorData* sd = GetSensorData(sensorIndex);
  return sd ? sd->depthImageWidth : 0;
}

int KinectManager::GetDepthImageHeight(int sensorIndex) const {
  const SensorData* sd = GetSensorData(sensorIndex);
  return sd ? sd->depthImageHeight : 0;
}

Vector3 KinectManager::GetColorImageScale(int sensorIndex) const {
  const SensorData* sd = GetSensorData(sensorIndex);
  return sd ? sd->colorImageScale : Vector3::one;
}

Vector3 KinectManager::GetDepthImageScale(int sensorIndex) const {
  const SensorData* sd = GetSensorData(sensorIndex);
  return sd ? sd->depthImageScale : Vector3::one;
}

Vector3 KinectManager::GetInfraredImageScale(int sensorIndex) const {
  const SensorData* sd = GetSensorData(sensorIndex);
  return sd ? sd->infraredImageScale : Vector3::one;
}

Texture* KinectManager::GetColorImageTex(int sensorIndex) const {
  const SensorData* sd = GetSensorData(sensorIndex);
  return sd ? sd->colorImageTexture.get() : nullptr;
}

Texture* KinectManager::GetDepthImageTex(int sensorIndex) const {
  const SensorData* sd = GetSensorData(sensorIndex);
  return sd ? sd->depthImageTexture.get() : nullptr;
}

Texture* KinectManager::GetInfraredImageTex(int sensorIndex) const {
  const SensorData* sd = GetSensorData(sensorIndex);
  return sd ? sd->infraredImageTexture.get() : nullptr;
}

Texture* KinectManager::GetUsersImageTex(int sensorIndex) const {
  const SensorData* sd = GetSensorData(sensorIndex);
  return sd ? sd->bodyImageTexture.get() : nullptr;
}

void KinectManager::SetColorImageTex(int sensorIndex, std::shared_ptr<Texture> tex) {
  if (SensorData* sd = GetSensorData(sensorIndex)) sd->colorImageTexture = std::move(tex);
}

const std::vector<uint16_t>* KinectManager::GetRawDepthMap(int sensorIndex) const {
  const SensorData* sd = GetSensorData(sensorIndex);
  return sd && !sd->depthImage.empty() ? &sd->depthImage : nullptr;
}

const std::vector<uint16_t>* KinectManager::GetRawInfraredMap(int sensorIndex) const {
  const SensorData* sd = GetSensorData(sensorIndex);
  return sd && !sd->infraredImage.empty() ? &sd->infraredImage : nullptr;
}

uint16_t KinectManager::GetDepthForPixel(int sensorIndex, int x, int y) const {
  const SensorData* sd = GetSensorData(sensorIndex);
  // A column outside the image would read a pixel of a neighbouring row.
  if (!sd || x < 0 || y < 0 || x >= sd->depthImageWidth || y >= sd->depthImageHeight) return 0;
  return GetDepthForIndex(sensorIndex, x + y * sd->depthImageWidth);
}

uint16_t KinectManager::GetDepthForPixel(int sensorIndex, const Vector2& point) const {
  // Out-of-range and non-finite coordinates have no pixel (and no defined conversion).
  if (!(std::fabs(point.x) < 1e9f) || !(std::fabs(point.y) < 1e9f)) return 0;
  return GetDepthForPixel(sensorIndex, static_cast<int>(point.x), static_cast<int>(point.y));
}

uint16_t KinectManager::GetDepthForIndex(int sensorIndex, int index) const {
  const SensorData* sd = GetSensorData(sensorIndex);
  if (!sd || index < 0 || index >= static_cast<int>(sd->depthImage.size())) return 0;
  return sd->depthImage[index];
}

float KinectManager::GetSensorMinDistance(int sensorIndex) const {
  const SensorData* sd = GetSensorData(sensorIndex);
  const auto* sensor = sd ? dynamic_cast<const DepthSensorBase*>(sd->sensorInterface) : nullptr;
  return sensor ? sensor->minDistance : 0.0f;
}

float KinectManager::GetSensorMaxDistance(int sensorIndex) const {
  const SensorData* sd = GetSensorData(sensorIndex);
  const auto* sensor = sd ? dynamic_cast<const DepthSensorBase*>(sd->sensorInterface) : nullptr;
  return sensor ? sensor->maxDistance : 0.0f;
}

void KinectManager::EnableSensorPoseData(int sensorIndex, bool enable) {
  if (SensorData* sd = GetSensorData(sensorIndex)) sd->sensorInterface->EnablePoseStream(sd, enable);
}

void KinectManager::SetSensorMinMaxIrValues(int sensorIndex, float minValue, float maxValue) {
  if (SensorData* sd = GetSensorData(sensorIndex)) sd->sensorInterface->SetMinMaxInfraredValues(minValue, maxValue);
}

Transform* KinectManager::GetSensorTransform(int sensorIndex) const {
  SensorData* sd = GetSensorData(sensorIndex);
  return sd ? KinectInterop::GetSensorTransform(sd) : nullptr;
}

Vector2 KinectManager::MapSpacePointToDepthCoords(int sensorIndex, const Vector3& spacePos) const {
  SensorData* sd = GetSensorData(sensorIndex);
  return sd ? KinectInterop::MapSpacePointToDepthCoords(sd, spacePos) : Vector2::zero;
}

Vector2 KinectManager::MapSpacePointToColorCoords(int sensorIndex, const Vector3& spacePos) const {
  SensorData* sd = GetSensorData(sensorIndex);
  return sd ? KinectInterop::MapSpacePointToColorCoords(sd, spacePos) : Vector2::zero;
}

Vector3 KinectManager::MapColorPointToSpaceCoords(int sensorIndex, const Vector2& colorPos, uint16_t depthValue) const {
  SensorData* sd = GetSensorData(sensorIndex);
  return sd ? KinectInterop::MapColorPointToSpaceCoords(sd, colorPos, depthValue) : Vector3::zero;
}

Vector2 KinectManager::MapDepthPointToColorCoords(int sensorIndex, const Vector2& depthPos, uint16_t depthValue) const {
  SensorData* sd = GetSensorData(sensorIndex);
  return sd ? KinectInterop::MapDepthPointToColorCoords(sd, depthPos, depthValue) : Vector2::zero;
}

Vector2 KinectManager::MapColorPointToDepthCoords(int sensorIndex, const Vector2& colorPos, int minDist,
                                                  int maxDist) const {
  SensorData* sd = GetSensorData(sensorIndex);
  return sd ? KinectInterop::MapColorPointToDepthCoords(sd, colorPos, minDist, maxDist) : Vector2::zero;
}

Vector3 KinectManager::MapDepthPointToSpaceCoords(int sensorIndex, const Vector2& depthPos, uint16_t depthValue,
                                                  bool bWorldCoords) const {
  SensorData* sd = GetSensorData(sensorIndex);
  if (!sd) return Vector3::zero;
  Vector3 point = KinectInterop::MapDepthPointToSpaceCoords(sd, depthPos, depthValue);
  if (bWorldCoords) {
    point = Vector3::Scale(point, sd->sensorSpaceScale);
    point = KinectInterop::GetSensorToWorldMatrix(sd).MultiplyPoint3x4(point);
  }
  return point;
}

int KinectManager::GetSensorBodyCount(int sensorIndex) const {
  const SensorData* sd = GetSensorData(sensorIndex);
  return sd ? static_cast<int>(sd->trackedBodiesCount) : 0;
}

uint64_t KinectManager::GetSensorBodyId(int sensorIndex, int bodyIndex) const {
  const BodyData* body = SensorBody(GetSensorData(sensorIndex), bodyIndex);
  return body ? body->liTrackingID : 0;
}

int KinectManager::GetSensorBodyIndex(int sensorIndex, int bodyIndex) const {
  const BodyData* body = SensorBody(GetSensorData(sensorIndex), bodyIndex);
  return body ? body->iBodyIndex : -1;
}

Vector3 KinectManager::GetSensorJointKinectPosition(int sensorIndex, int bodyIndex, int joint,
                                                    bool applySpaceScale) const {
  const SensorData* sd = GetSensorData(sensorIndex);
  const KinectInterop::JointData* j = JointOf(SensorBody(sd, bodyIndex), joint);
  if (!j) return Vector3::zero;
  // Scaled only while the primary body sensor is a valid one.
  return applySpaceScale && GetSensorData(btSensorIndex) ? ScaledXY(j->kinectPos, sd) : j->kinectPos;
}

Vector3 KinectManager::GetSensorJointPosition(int sensorIndex, int bodyIndex, int joint) const {
  const KinectInterop::JointData* j = JointOf(SensorBody(GetSensorData(sensorIndex), bodyIndex), joint);
  return j ? j->position : Vector3::zero;
}

Quaternion KinectManager::GetSensorJointOrientation(int sensorIndex, int bodyIndex, int joint, bool flip) const {
  const KinectInterop::JointData* j = JointOf(SensorBody(GetSensorData(sensorIndex), bodyIndex), joint);
  if (!j) return Quaternion::identity;
  return flip ? j->normalRotation : j->mirroredRotation;
}

// ---- User and joint queries ----

int KinectManager::GetBodyIndexByUserId(uint64_t userId) const {
  const BodyData* body = GetUserBody(userId);
  return body ? body->iBodyIndex : -1;
}

std::vector<int> KinectManager::GetTrackedBodyIndices() const {
  return userManager ? userManager->GetUserBodyIndices() : std::vector<int>{};
}

Vector3 KinectManager::GetUserKinectPosition(uint64_t userId, bool applySpaceScale) const {
  const BodyData* body = GetUserBody(userId);
  if (!body) return Vector3::zero;
  return applySpaceScale ? ScaledXY(body->kinectPos, GetSensorData(btSensorIndex)) : body->kinectPos;
}

Quaternion KinectManager::GetUserOrientation(uint64_t userId, bool flip) const {
  const BodyData* body = GetUserBody(userId);
  if (!body) return Quaternion::identity;
  return flip ? body->normalRotation : body->mirroredRotation;
}

Vector3 KinectManager::GetJointKinectPosition(uint64_t userId, int joint, bool applySpaceScale) const {
  const KinectInterop::JointData* j = JointOf(GetUserBody(userId), joint);
  if (!j) return Vector3::zero;
  return applySpaceScale ? ScaledXY(j->kinectPos, GetSensorData(btSensorIndex)) : j->kinectPos;
}

Vector3 KinectManager::GetJointDirection(uint64_t userId, int joint, bool flipX, bool flipZ) const {
  const KinectInterop::JointData* j = JointOf(GetUserBody(userId), joint);
  return j ? Negated(j->direction, flipX, flipZ) : Vector3::zero;
}

Vector3 KinectManager::GetDirectionBetweenJoints(uint64_t userId, int firstJoint, int secondJoint, bool flipX,
                                                 bool flipZ) const {
  const BodyData* body = GetUserBody(userId);
  const KinectInterop::JointData* first = JointOf(body, firstJoint);
  const KinectInterop::JointData* second = JointOf(body, secondJoint);
  if (!first || !second) return Vector3::zero;
  return Negated(second->position - first->position, flipX, flipZ);
}

Quaternion KinectManager::GetJointOrientation(uint64_t userId, int joint, bool flip) const {
  const KinectInterop::JointData* j = JointOf(GetUserBody(userId), joint);
  if (!j) return Quaternion::identity;
  return flip ? j->normalRotation : j->mirroredRotation;
}

float KinectManager::GetAngleAtJoint(uint64_t userId, int joint) const {
  if (!IsJointIndex(joint)) return 0.0f;
  const JointType type = static_cast<JointType>(joint);
  const JointType parent = KinectInterop::GetParentJoint(type);
  const JointType next = KinectInterop::GetNextJoint(type);
  if (parent == type || next == type) return 0.0f;
  const Vector3 p = GetJointPosition(userId, parent);
  const Vector3 j = GetJointPosition(userId, type);
  const Vector3 n = GetJointPosition(userId, next);
  if (p == Vector3::zero || j == Vector3::zero || n == Vector3::zero) return 0.0f;
  return Vector3::Angle(p - j, n - j);
}

KinectInterop::HandState KinectManager::GetLeftHandState(uint64_t userId) const {
  const BodyData* body = GetUserBody(userId);
  return body ? body->leftHandState : KinectInterop::HandState::NotTracked;
}

KinectInterop::HandState KinectManager::GetRightHandState(uint64_t userId) const {
  const BodyData* body = GetUserBody(userId);
  return body ? body->rightHandState : KinectInterop::HandState::NotTracked;
}

}  // namespace orvane
