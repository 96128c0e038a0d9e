// Tracking manager queries about sensors, bodies and users. Every query gives a neutral value
// for an id that is not a user, a joint outside 0..31 or a sensor index without a sensor.
#include <algorithm>
#include <cmath>
#include <functional>

#include "engine/Time.h"
#include "kinect/KinectManager.h"
#include "kinect/sensors/DepthSensorBase.h"
#include "kinect/sensors/SensorPipeline.h"

namespace orvane {

using KinectInterop::BodyData;
using KinectInterop::JointData;
using SensorData = KinectInterop::SensorData;

namespace {

constexpr int kSlots = KinectInterop::Constants::MaxBodyCount;

// The guard of every query: read(*record) when the record is there, else the neutral value.
// `read` may be a member pointer or a callable.
template <typename T, typename Record, typename Read>
T ReadOr(Record* record, T neutral, Read&& read) {
  // T is deduced from the neutral value alone and the field is cast to it, so the neutral must
  // have the type the query returns: a plain 0 turns the body count into an int, while uint64_t{0}
  // keeps a frame time at its full width.
  return record ? static_cast<T>(std::invoke(std::forward<Read>(read), *record)) : neutral;
}

// The sensor of the record, when it is one of ours.
const DepthSensorBase* SensorBase(const SensorData* sensorData) {
  // The cast gives null for a sensor interface that is not a DepthSensorBase, so the distance
  // queries then return 0 as they do without a sensor.
  return sensorData ? dynamic_cast<const DepthSensorBase*>(sensorData->sensorInterface) : nullptr;
}

const JointData* JointOf(const BodyData* body, KinectManager::JointIndex joint) {
  // A valid joint number is not enough, since a body can hold a shorter joint list.
  if (!body || !joint.IsValid() || joint.value >= static_cast<int>(body->joint.size())) return nullptr;
  return &body->joint[joint.value];
}

// The record's body at bodyIndex, when the index is below the record's count.
const BodyData* SensorBody(const KinectInterop::SensorData* sensorData, int bodyIndex) {
  // The count says which bodies are current and the list size keeps the access in bounds; neither
  // test replaces the other.
  if (!sensorData || bodyIndex < 0 || bodyIndex >= static_cast<int>(sensorData->trackedBodiesCount) ||
      bodyIndex >= static_cast<int>(sensorData->alTrackedBodies.size()))
    return nullptr;
  return &sensorData->alTrackedBodies[bodyIndex];
}

// x and y times the record's sensor space scale; unscaled without the record.
Vector3 ScaledXY(const Vector3& point, const KinectInterop::SensorData* sensorData) {
  if (!sensorData) return point;
  // For example, (0.5, 1, 2) with a scale of (-1, 1, 1) gives (-0.5, 1, 2); z is passed through
  // whatever the scale's z is.
  return {point.x * sensorData->sensorSpaceScale.x, point.y * sensorData->sensorSpaceScale.y, point.z};
}

// Takes the vector by value, so a flip does not touch the direction stored in the joint.
Vector3 Negated(Vector3 v, bool flipX, bool flipZ) {
  if (flipX) v.x = -v.x;
  if (flipZ) v.z = -v.z;
  return v;
}

}  // namespace

// ProcessTrackedBodies stamps and compares the last seen times with this clock, so another clock
// here would change when lost users are removed.
float KinectManager::GetEngineTime() const { return static_cast<float>(Time::EngineTime()); }

float KinectManager::GetRealTimeSinceStartup() const { return static_cast<float>(Time::RealTimeSinceStartup()); }

Vector3 KinectManager::GetSensorSpaceScale(int sensorIndex) const {
  // The neutral scale of one leaves a point unchanged when it is multiplied in.
  return ReadOr(GetSensorData(sensorIndex), Vector3::one, &SensorData::sensorSpaceScale);
}

Vector3 KinectManager::GetBodySensorSpaceScale() const {
  // The primary body sensor is not set in play mode: sensor 0 then.
  return GetSensorSpaceScale(GetSensorData(btSensorIndex) ? btSensorIndex : 0);
}

Matrix4x4 KinectManager::GetSensorToWorldMatrix(int sensorIndex) const {
  return ReadOr(GetSensorData(sensorIndex), Matrix4x4::identity,
                [](SensorData& sd) { return KinectInterop::GetSensorToWorldMatrix(&sd); });
}

// Base of the user and joint queries: the user manager turns the id into an index, and the index
// picks the body. The pointer leads into alTrackedBodies, whose entries later updates overwrite or
// reallocate, so it must not be kept past the current tick.
const BodyData* KinectManager::GetUserBody(uint64_t userId) const {
  if (!userManager) return nullptr;
  const int index = userManager->GetUserBodyIndex(userId);
  if (index < 0 || index >= static_cast<int>(trackedBodiesCount) || index >= static_cast<int>(alTrackedBodies.size()))
    return nullptr;
  const BodyData& body = alTrackedBodies[index];
  // ProcessTrackedBodies clears bIsTracked on bodies outside the distance limits, which hides them
  // from the queries built on this one.
  return body.bIsTracked ? &body : nullptr;
}

bool KinectManager::IsUserDetected(int i) const {
  return userManager && userManager->GetUserIdInSlot(i) != 0;
}

bool KinectManager::IsUserTracked(uint64_t userId) const {
  // Stays true during the wait before a lost user is removed, so it does not promise that
  // GetUserBody finds a body.
  return userManager && userManager->HasUser(userId);
}

int KinectManager::GetUsersCount() const {
  // Users waiting for removal are counted too, so under maxTrackedUsers they hold their place
  // against newcomers.
  return userManager ? static_cast<int>(userManager->GetUserIds().size()) : 0;
}

std::vector<uint64_t> KinectManager::GetAllUserIds() const {
  return userManager ? userManager->GetUserIds() : std::vector<uint64_t>{};
}

int KinectManager::GetMaxUserIndex() const {
  if (!userManager) return -1;
  // Searches from the top because slots in between can be empty: users in slots 0 and 3 give 3,
  // although GetUsersCount is 2.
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
  // An id of 0 means no user. It cannot clash with a body taken as a user, as ProcessTrackedBodies
  // refuses id 0.
  return userManager ? userManager->GetUserIdInSlot(i) : 0;
}

int KinectManager::GetUserIndexById(uint64_t userId) const {
  // The neutral value is -1, because slot 0 is a real slot.
  return userManager ? userManager->GetUserSlot(userId) : -1;
}

uint64_t KinectManager::GetPrimaryUserID() const { return userManager ? userManager->GetPrimaryUserId() : 0; }

bool KinectManager::SetPrimaryUserID(uint64_t userId) {
  if (!userManager) return false;
  // An id of 0 passes without the user check. Another id must belong to a current user, or the
  // primary user stays as it was.
  if (userId != 0 && !IsUserTracked(userId)) return false;
  userManager->SetPrimaryUserId(userId);
  return true;
}

const JointData* KinectManager::GetUserJoint(uint64_t userId, JointIndex joint) const {
  // The pointer has the same short life as the one from GetUserBody.
  return JointOf(GetUserBody(userId), joint);
}

BodyData KinectManager::GetUserBodyData(uint64_t userId) const {
  const BodyData* body = GetUserBody(userId);
  // A copy, so the caller can keep it over later updates. Without a body it is a fresh record made
  // for kJointCount joints, not an empty one.
  return body ? *body : BodyData(KinectInterop::kJointCount);
}

Vector3 KinectManager::GetUserPosition(uint64_t userId) const {
  return ReadOr(GetUserBody(userId), Vector3::zero, &BodyData::position);
}

KinectInterop::TrackingState KinectManager::GetJointTrackingState(uint64_t userId, JointIndex joint) const {
  return ReadOr(GetUserJoint(userId, joint), KinectInterop::TrackingState::NotTracked, &JointData::trackingState);
}

bool KinectManager::IsJointTracked(uint64_t userId, JointIndex joint) const {
  // Relies on the order of the TrackingState values: with ignoreInferredJoints on, only states
  // above Inferred pass. With it off, an inferred joint counts as tracked.
  const auto state = GetJointTrackingState(userId, joint);
  return ignoreInferredJoints ? state > KinectInterop::TrackingState::Inferred
                              : state != KinectInterop::TrackingState::NotTracked;
}

Vector3 KinectManager::GetJointPosition(uint64_t userId, JointIndex joint) const {
  // Zero also stands for a missing joint. GetAngleAtJoint and GetUserBoundingBox read it that way,
  // so they skip a joint lying exactly at the origin.
  return ReadOr(GetUserJoint(userId, joint), Vector3::zero, &JointData::position);
}

// ---- Sensor queries ----

uint64_t KinectManager::GetColorFrameTime(int sensorIndex) const {
  return ReadOr(GetSensorData(sensorIndex), uint64_t{0}, &SensorData::lastColorFrameTime);
}

uint64_t KinectManager::GetDepthFrameTime(int sensorIndex) const {
  return ReadOr(GetSensorData(sensorIndex), uint64_t{0}, &SensorData::lastDepthFrameTime);
}

uint64_t KinectManager::GetInfraredFrameTime(int sensorIndex) const {
  return ReadOr(GetSensorData(sensorIndex), uint64_t{0}, &SensorData::lastInfraredFrameTime);
}

uint64_t KinectManager::GetBodyFrameTime(int sensorIndex) const {
  // This is the sensor's own time, not the manager's lastBodyFrameTime; with a single sensor,
  // UpdateTrackedBodies compares the two to find a new frame.
  return ReadOr(GetSensorData(sensorIndex), uint64_t{0}, &SensorData::lastBodyFrameTime);
}

uint64_t KinectManager::GetBodyIndexFrameTime(int sensorIndex) const {
  return ReadOr(GetSensorData(sensorIndex), uint64_t{0}, &SensorData::lastBodyIndexFrameTime);
}

int KinectManager::GetColorImageWidth(int sensorIndex) const {
  // Without a sensor the size is 0, so a caller that divides by it must test it first.
  return ReadOr(GetSensorData(sensorIndex), 0, &SensorData::colorImageWidth);
}

int KinectManager::GetColorImageHeight(int sensorIndex) const {
  return ReadOr(GetSensorData(sensorIndex), 0, &SensorData::colorImageHeight);
}

int KinectManager::GetDepthImageWidth(int sensorIndex) const {
  return ReadOr(GetSensorData(sensorIndex), 0, &SensorData::depthImageWidth);
}

int KinectManager::GetDepthImageHeight(int sensorIndex) const {
  return ReadOr(GetSensorData(sensorIndex), 0, &SensorData::depthImageHeight);
}

Vector3 KinectManager::GetColorImageScale(int sensorIndex) const {
  // One reads as not mirrored in the overlay code, whereas a neutral zero would mirror both axes
  // there.
  return ReadOr(GetSensorData(sensorIndex), Vector3::one, &SensorData::colorImageScale);
}

Vector3 KinectManager::GetDepthImageScale(int sensorIndex) const {
  return ReadOr(GetSensorData(sensorIndex), Vector3::one, &SensorData::depthImageScale);
}

Vector3 KinectManager::GetInfraredImageScale(int sensorIndex) const {
  return ReadOr(GetSensorData(sensorIndex), Vector3::one, &SensorData::infraredImageScale);
}

Texture* KinectManager::GetColorImageTex(int sensorIndex) const {
  // The neutral needs the cast, since a bare nullptr would make T std::nullptr_t. The returned
  // pointer is borrowed: the sensor record owns the texture, and SetColorImageTex can replace it.
  return ReadOr(GetSensorData(sensorIndex), static_cast<Texture*>(nullptr),
                [](const SensorData& sd) { return sd.colorImageTexture.get(); });
}

Texture* KinectManager::GetDepthImageTex(int sensorIndex) const {
  return ReadOr(GetSensorData(sensorIndex), static_cast<Texture*>(nullptr),
                [](const SensorData& sd) { return sd.depthImageTexture.get(); });
}

Texture* KinectManager::GetInfraredImageTex(int sensorIndex) const {
  return ReadOr(GetSensorData(sensorIndex), static_cast<Texture*>(nullptr),
                [](const SensorData& sd) { return sd.infraredImageTexture.get(); });
}

Texture* KinectManager::GetUsersImageTex(int sensorIndex) const {
  return ReadOr(GetSensorData(sensorIndex), static_cast<Texture*>(nullptr),
                [](const SensorData& sd) { return sd.bodyImageTexture.get(); });
}

void KinectManager::SetColorImageTex(int sensorIndex, std::shared_ptr<Texture> tex) {
  // The record takes over the share passed in. Without a sensor nothing is stored, and that share
  // is released on return.
  if (SensorData* sd = GetSensorData(sensorIndex)) sd->colorImageTexture = std::move(tex);
}

const std::vector<uint16_t>* KinectManager::GetRawDepthMap(int sensorIndex) const {
  const SensorData* sd = GetSensorData(sensorIndex);
  // An empty image gives null, so a returned map has at least one value. It is the sensor's live
  // buffer, not a copy, so a caller that needs a stable frame must copy it.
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
  // Rows follow one another in the buffer: x 10, y 2 in an image 640 wide is index 10 + 2 * 640 =
  // 1290.
  return GetDepthForIndex(sensorIndex, x + y * sd->depthImageWidth);
}

uint16_t KinectManager::GetDepthForPixel(int sensorIndex, const Vector2& point) const {
  // Out-of-range and non-finite coordinates have no pixel (and no defined conversion).
  if (!(std::fabs(point.x) < 1e9f) || !(std::fabs(point.y) < 1e9f)) return 0;
  // The conversion cuts toward zero: 12.9 reads column 12, and -0.5 reads column 0, while -1.0 is
  // refused by the other overload.
  return GetDepthForPixel(sensorIndex, static_cast<int>(point.x), static_cast<int>(point.y));
}

uint16_t KinectManager::GetDepthForIndex(int sensorIndex, int index) const {
  const SensorData* sd = GetSensorData(sensorIndex);
  // The image size in the record does not show that the buffer is filled, so the index is checked
  // against the buffer itself.
  if (!sd || index < 0 || index >= static_cast<int>(sd->depthImage.size())) return 0;
  return sd->depthImage[index];
}

float KinectManager::GetSensorMinDistance(int sensorIndex) const {
  return ReadOr(SensorBase(GetSensorData(sensorIndex)), 0.0f, &DepthSensorBase::minDistance);
}

float KinectManager::GetSensorMaxDistance(int sensorIndex) const {
  return ReadOr(SensorBase(GetSensorData(sensorIndex)), 0.0f, &DepthSensorBase::maxDistance);
}

void KinectManager::EnableSensorPoseData(int sensorIndex, bool enable) {
  if (SensorData* sd = GetSensorData(sensorIndex)) sd->sensorInterface->EnablePoseStream(sd, enable);
}

void KinectManager::SetSensorMinMaxIrValues(int sensorIndex, float minValue, float maxValue) {
  if (SensorData* sd = GetSensorData(sensorIndex)) sd->sensorInterface->SetMinMaxInfraredValues(minValue, maxValue);
}

Transform* KinectManager::GetSensorTransform(int sensorIndex) const {
  return ReadOr(GetSensorData(sensorIndex), static_cast<Transform*>(nullptr),
                [](SensorData& sd) { return KinectInterop::GetSensorTransform(&sd); });
}

Vector2 KinectManager::MapSpacePointToDepthCoords(int sensorIndex, const Vector3& spacePos) const {
  return ReadOr(GetSensorData(sensorIndex), Vector2::zero,
                [&](SensorData& sd) { return KinectInterop::MapSpacePointToDepthCoords(&sd, spacePos); });
}

Vector2 KinectManager::MapSpacePointToColorCoords(int sensorIndex, const Vector3& spacePos) const {
  return ReadOr(GetSensorData(sensorIndex), Vector2::zero,
                [&](SensorData& sd) { return KinectInterop::MapSpacePointToColorCoords(&sd, spacePos); });
}

Vector3 KinectManager::MapColorPointToSpaceCoords(int sensorIndex, const Vector2& colorPos, uint16_t depthValue) const {
  return ReadOr(GetSensorData(sensorIndex), Vector3::zero, [&](SensorData& sd) {
    return KinectInterop::MapColorPointToSpaceCoords(&sd, colorPos, depthValue);
  });
}

Vector2 KinectManager::MapDepthPointToColorCoords(int sensorIndex, const Vector2& depthPos, uint16_t depthValue) const {
  return ReadOr(GetSensorData(sensorIndex), Vector2::zero, [&](SensorData& sd) {
    return KinectInterop::MapDepthPointToColorCoords(&sd, depthPos, depthValue);
  });
}

Vector2 KinectManager::MapColorPointToDepthCoords(int sensorIndex, const Vector2& colorPos, int minDist,
                                                  int maxDist) const {
  return ReadOr(GetSensorData(sensorIndex), Vector2::zero, [&](SensorData& sd) {
    return KinectInterop::MapColorPointToDepthCoords(&sd, colorPos, minDist, maxDist);
  });
}

Vector3 KinectManager::MapDepthPointToSpaceCoords(int sensorIndex, const Vector2& depthPos, uint16_t depthValue,
                                                  bool bWorldCoords) const {
  SensorData* sd = GetSensorData(sensorIndex);
  if (!sd) return Vector3::zero;
  Vector3 point = KinectInterop::MapDepthPointToSpaceCoords(sd, depthPos, depthValue);
  if (bWorldCoords) {
    // The scale applies along the sensor's axes, so it must come before the sensor pose. Point
    // (0.5, 1, 2) with scale (-1, 1, 1) becomes (-0.5, 1, 2), and a sensor standing 1 higher
    // without rotation then gives (-0.5, 2, 2).
    point = Vector3::Scale(point, sd->sensorSpaceScale);
    point = KinectInterop::GetSensorToWorldMatrix(sd).MultiplyPoint3x4(point);
  }
  return point;
}

int KinectManager::GetSensorBodyCount(int sensorIndex) const {
  return ReadOr(GetSensorData(sensorIndex), 0, &SensorData::trackedBodiesCount);
}

uint64_t KinectManager::GetSensorBodyId(int sensorIndex, int bodyIndex) const {
  return ReadOr(SensorBody(GetSensorData(sensorIndex), bodyIndex), uint64_t{0}, &BodyData::liTrackingID);
}

int KinectManager::GetSensorBodyIndex(int sensorIndex, int bodyIndex) const {
  return ReadOr(SensorBody(GetSensorData(sensorIndex), bodyIndex), -1, &BodyData::iBodyIndex);
}

Vector3 KinectManager::GetSensorJointKinectPosition(int sensorIndex, int bodyIndex, JointIndex joint,
                                                    bool applySpaceScale) const {
  const SensorData* sd = GetSensorData(sensorIndex);
  // Scaled only while the primary body sensor is a valid one.
  const bool scale = applySpaceScale && GetSensorData(btSensorIndex);
  // The scale itself comes from the queried sensor, not from the primary one tested above.
  return ReadOr(JointOf(SensorBody(sd, bodyIndex), joint), Vector3::zero,
                [&](const JointData& j) { return scale ? ScaledXY(j.kinectPos, sd) : j.kinectPos; });
}

Vector3 KinectManager::GetSensorJointPosition(int sensorIndex, int bodyIndex, JointIndex joint) const {
  return ReadOr(JointOf(SensorBody(GetSensorData(sensorIndex), bodyIndex), joint), Vector3::zero,
                &JointData::position);
}

Quaternion KinectManager::GetSensorJointOrientation(int sensorIndex, int bodyIndex, JointIndex joint,
                                                    bool flip) const {
  // Nothing is computed for a flip: the joint stores both rotations, and true picks
  // normalRotation, false mirroredRotation. GetUserOrientation and GetJointOrientation choose in
  // the same way.
  return ReadOr(JointOf(SensorBody(GetSensorData(sensorIndex), bodyIndex), joint), Quaternion::identity,
                [flip](const JointData& j) { return flip ? j.normalRotation : j.mirroredRotation; });
}

// ---- User and joint queries ----

int KinectManager::GetBodyIndexByUserId(uint64_t userId) const {
  // This is the iBodyIndex stored in the body record, the number GetBodyIndexColors uses, and need
  // not equal the body's place in alTrackedBodies. The neutral is -1 because 0 is a real index.
  return ReadOr(GetUserBody(userId), -1, &BodyData::iBodyIndex);
}

std::vector<int> KinectManager::GetTrackedBodyIndices() const {
  return userManager ? userManager->GetUserBodyIndices() : std::vector<int>{};
}

Vector3 KinectManager::GetUserKinectPosition(uint64_t userId, bool applySpaceScale) const {
  return ReadOr(GetUserBody(userId), Vector3::zero, [&](const BodyData& body) {
    // The scale comes from the primary body sensor here; if there is none, ScaledXY returns the
    // raw position.
    return applySpaceScale ? ScaledXY(body.kinectPos, GetSensorData(btSensorIndex)) : body.kinectPos;
  });
}

Quaternion KinectManager::GetUserOrientation(uint64_t userId, bool flip) const {
  return ReadOr(GetUserBody(userId), Quaternion::identity,
                [flip](const BodyData& body) { return flip ? body.normalRotation : body.mirroredRotation; });
}

Vector3 KinectManager::GetJointKinectPosition(uint64_t userId, JointIndex joint, bool applySpaceScale) const {
  return ReadOr(GetUserJoint(userId, joint), Vector3::zero, [&](const JointData& j) {
    return applySpaceScale ? ScaledXY(j.kinectPos, GetSensorData(btSensorIndex)) : j.kinectPos;
  });
}

Vector3 KinectManager::GetJointDirection(uint64_t userId, JointIndex joint, bool flipX, bool flipZ) const {
  return ReadOr(GetUserJoint(userId, joint), Vector3::zero,
                [=](const JointData& j) { return Negated(j.direction, flipX, flipZ); });
}

Vector3 KinectManager::GetDirectionBetweenJoints(uint64_t userId, JointIndex firstJoint, JointIndex secondJoint,
                                                 bool flipX, bool flipZ) const {
  const JointData* first = GetUserJoint(userId, firstJoint);
  // The second joint is looked up only when the first exists, so first is not null inside the
  // lambda. The result runs from first to second and keeps its length: (0.2, 1.4, 2.0) to (0.5,
  // 1.4, 1.6) gives (0.3, 0, -0.4), and flipZ makes it (0.3, 0, 0.4).
  return ReadOr(first ? GetUserJoint(userId, secondJoint) : nullptr, Vector3::zero,
                [&](const JointData& second) { return Negated(second.position - first->position, flipX, flipZ); });
}

Quaternion KinectManager::GetJointOrientation(uint64_t userId, JointIndex joint, bool flip) const {
  return ReadOr(GetUserJoint(userId, joint), Quaternion::identity,
                [flip](const JointData& j) { return flip ? j.normalRotation : j.mirroredRotation; });
}

float KinectManager::GetAngleAtJoint(uint64_t userId, JointIndex joint) const {
  if (!joint.IsValid()) return 0.0f;
  const JointType type = joint.Type();
  const JointType parent = KinectInterop::GetParentJoint(type);
  const JointType next = KinectInterop::GetNextJoint(type);
  // A joint that is its own parent or its own next joint ends a chain, so there are no two bones
  // to measure between.
  if (parent == type || next == type) return 0.0f;
  const Vector3 p = GetJointPosition(userId, parent);
  const Vector3 j = GetJointPosition(userId, type);
  const Vector3 n = GetJointPosition(userId, next);
  if (p == Vector3::zero || j == Vector3::zero || n == Vector3::zero) return 0.0f;
  // Both vectors start at the joint. With p (0, 1.4, 2), j (0.3, 1.4, 2) and n (0.3, 1.7, 2) they
  // are (-0.3, 0, 0) and (0, 0.3, 0), which is a right angle.
  return Vector3::Angle(p - j, n - j);
}

KinectInterop::HandState KinectManager::GetLeftHandState(uint64_t userId) const {
  // A user waiting for removal can be without a body and then reads as NotTracked, although
  // IsUserTracked is still true.
  return ReadOr(GetUserBody(userId), KinectInterop::HandState::NotTracked, &BodyData::leftHandState);
}

KinectInterop::HandState KinectManager::GetRightHandState(uint64_t userId) const {
  return ReadOr(GetUserBody(userId), KinectInterop::HandState::NotTracked, &BodyData::rightHandState);
}

}  // namespace orvane
