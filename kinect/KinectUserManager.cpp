/*
 * Keeps track of the current users in a fixed table of slots, where id 0 means empty, along with
 * each user's body index and time stamp and one primary user. CalibrateUser admits a user once the
 * calibration pose is complete, obtains a slot and then fills all these records together;
 * RemoveUser clears them together. In Appearance order users keep their slots. In the other orders
 * slots follow the users' positions and are closed up after a removal, so a user's slot number can
 * change when others come or go, while the id stays.
 */
#include "kinect/KinectUserManager.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/Log.h"
#include "engine/Time.h"
#include "kinect/gestures/KinectGestureManager.h"

namespace orvane {

namespace {

constexpr int kSlots = KinectInterop::Constants::MaxBodyCount;
using J = KinectInterop::JointType;

// Distance adds the absolute x and z rather than taking a root: for x -1 and z 2 the key is 3,
// while the other orders use the signed x, -1.
float OrderKey(UserDetectionOrder order, const Vector3& p) {
  return order == UserDetectionOrder::Distance ? std::fabs(p.x) + std::fabs(p.z) : p.x;
}

// Keys near zero (empty slots, users on the sensor's axis, users without a body) sort last.
float SortKey(UserDetectionOrder order, const Vector3& p) {
  const float k = OrderKey(order, p);
  // 1000 works as the last place only while real keys stay below it.
  return std::fabs(k) < 0.01f ? 1000.0f : k;
}

}  // namespace

std::unique_ptr<Component> KinectUserManager::Clone() const {
  // The copy starts without users: only the enabled state and both events are carried over.
  auto copy = std::make_unique<KinectUserManager>();
  copy->SetEnabled(Enabled());
  copy->OnUserAdded = OnUserAdded;
  copy->OnUserRemoved = OnUserRemoved;
  return copy;
}

Vector3 KinectUserManager::SlotPosition(int slot) const {
  const uint64_t id = aUserIndexIds[slot];
  return id != 0 && kinectManager ? kinectManager->GetUserPosition(id) : Vector3::zero;
}

int KinectUserManager::GetUserBodyIndex(uint64_t userId) const {
  const auto it = dictUserIdToIndex.find(userId);
  return it != dictUserIdToIndex.end() ? it->second : -1;
}

std::vector<int> KinectUserManager::GetUserBodyIndices() const {
  std::vector<int> indices;
  indices.reserve(dictUserIdToIndex.size());
  for (const auto& entry : dictUserIdToIndex) indices.push_back(entry.second);
  return indices;
}

bool KinectUserManager::SetUserBodyIndex(uint64_t userId, int bodyIndex) {
  const auto it = dictUserIdToIndex.find(userId);
  if (it == dictUserIdToIndex.end() || it->second < 0 || it->second == bodyIndex) return false;
  it->second = bodyIndex;
  return true;
}

uint64_t KinectUserManager::GetUserIdInSlot(int slot) const {
  return slot >= 0 && slot < kSlots ? aUserIndexIds[slot] : 0;
}

int KinectUserManager::GetUserSlot(uint64_t userId) const {
  // 0 marks an empty slot, so searching for it would return the first free one.
  if (userId == 0) return -1;
  for (int i = 0; i < kSlots; ++i) {
    if (aUserIndexIds[i] == userId) return i;
  }
  return -1;
}

float KinectUserManager::GetUserLastSeen(uint64_t userId) const {
  const auto it = dictUserIdToTime.find(userId);
  return it != dictUserIdToTime.end() ? it->second : 0.0f;
}

const GestureData* KinectUserManager::GetCalibrationProgress(uint64_t userId) const {
  const auto it = playerCalibrationData.find(userId);
  return it != playerCalibrationData.end() ? &it->second : nullptr;
}

void KinectUserManager::RearrangeUserIndices(UserDetectionOrder order) {
  if (order == UserDetectionOrder::Appearance) return;

  // Positions are read once and swapped together with the ids, so each key stays with its user
  // during the sort.
  std::array<Vector3, kSlots> pos;
  for (int i = 0; i < kSlots; ++i) pos[i] = SlotPosition(i);

  bool anyExchange = false;
  for (int n = kSlots - 1; n > 0; --n) {
    bool exchanged = false;
    for (int i = 0; i < n; ++i) {
      // Keys 1000 (empty), 0.5, -0.3 become 0.5, -0.3, 1000 after one pass and -0.3, 0.5, 1000
      // after the next, so free slots gather behind the users. The strict comparison leaves equal
      // keys in place; otherwise neighbouring empty slots would swap on each pass.
      if (SortKey(order, pos[i]) > SortKey(order, pos[i + 1])) {
        std::swap(aUserIndexIds[i], aUserIndexIds[i + 1]);
        std::swap(pos[i], pos[i + 1]);
        exchanged = true;
      }
    }
    if (!exchanged) break;
    anyExchange = true;
  }

  if (anyExchange) {
    std::string line = "Users reindexed: ";
    for (int i = 0; i < kSlots; ++i) {
      if (aUserIndexIds[i] != 0) line += std::to_string(i) + ":" + std::to_string(aUserIndexIds[i]) + "  ";
    }
    Log::Info(line);
  }
}

int KinectUserManager::GetEmptyUserSlot(uint64_t, int bodyIndex, std::vector<KinectInterop::BodyData>& bodies,
                                        UserDetectionOrder order) {
  // The scan below stops at the first larger key, so it needs the slots sorted by current
  // positions first.
  RearrangeUserIndices(order);

  if (order == UserDetectionOrder::Appearance) {
    for (int i = 0; i < kSlots; ++i) {
      if (aUserIndexIds[i] == 0) return i;
    }
    return -1;
  }

  const Vector3 bodyPos =
      bodyIndex >= 0 && bodyIndex < static_cast<int>(bodies.size()) ? bodies[bodyIndex].position : Vector3::zero;
  const float key = OrderKey(order, bodyPos);
  for (int i = 0; i < kSlots; ++i) {
    if (aUserIndexIds[i] == 0) return i;
    const Vector3 otherPos = SlotPosition(i);
    // With users at keys 1.0 and 2.0 and a new one at 1.5, slot 1 is the first larger: its user
    // moves to slot 2 and slot 1 is handed out.
    if (OrderKey(order, otherPos) > key) {
      for (int j = kSlots - 2; j >= i; --j) {
        if (aUserIndexIds[j] != 0) {
          Log::Info("Reindexing user " + std::to_string(j) + " to " + std::to_string(j + 1) +
                    ", ID: " + std::to_string(aUserIndexIds[j]) + ", pos: " + bodyPos.ToString() +
                    ", other-pos: " + otherPos.ToString() + ".");
        }
        aUserIndexIds[j + 1] = aUserIndexIds[j];
      }
      aUserIndexIds[i] = 0;
      return i;
    }
  }
  return -1;
}

void KinectUserManager::FreeEmptyUserSlot(int uidIndex, UserDetectionOrder order) {
  if (uidIndex < 0 || uidIndex >= kSlots) return;
  aUserIndexIds[uidIndex] = 0;
  // Appearance order leaves a hole for a later newcomer, so nobody changes slot; the other orders
  // close it: ids 7, 8, 9 with slot 0 freed become 8, 9, 0.
  if (order != UserDetectionOrder::Appearance) {
    for (int s = uidIndex; s < kSlots - 1; ++s) {
      if (aUserIndexIds[s + 1] != 0) {
        Log::Info("Reindexing user " + std::to_string(s + 1) + " to " + std::to_string(s) +
                  ", ID: " + std::to_string(aUserIndexIds[s + 1]) + ".");
      }
      aUserIndexIds[s] = aUserIndexIds[s + 1];
    }
    aUserIndexIds[kSlots - 1] = 0;
  }
  RearrangeUserIndices(order);
}

int KinectUserManager::CalibrateUser(uint64_t userId, int bodyIndex, std::vector<KinectInterop::BodyData>& bodies,
                                     UserDetectionOrder order, GestureType pose,
                                     KinectGestureManager* gestureManager) {
  if (std::find(alUserIds.begin(), alUserIds.end(), userId) != alUserIds.end()) return -1;
  // The pose comes before the slot because asking for a slot may already move other users.
  if (!CheckForCalibrationPose(userId, bodyIndex, pose, gestureManager, bodies)) return -1;

  const int slot = GetEmptyUserSlot(userId, bodyIndex, bodies, order);
  if (slot < 0) return -1;

  aUserIndexIds[slot] = userId;
  dictUserIdToIndex[userId] = bodyIndex;
  dictUserIdToTime[userId] = kinectManager ? kinectManager->GetEngineTime() : 0.0f;
  alUserIds.push_back(userId);

  // The primary is whoever holds slot 0, not necessarily the newcomer, and a primary already set
  // stays.
  if (liPrimaryUserId == 0) liPrimaryUserId = aUserIndexIds[0];
  return slot;
}

int KinectUserManager::RemoveUser(uint64_t userId, UserDetectionOrder order) {
  const int uidIndex = GetUserSlot(userId);

  playerCalibrationData.erase(userId);
  const float now = kinectManager ? kinectManager->GetRealTimeSinceStartup() : 0.0f;
  for (auto it = playerCalibrationData.begin(); it != playerCalibrationData.end();) {
    // Also drops other users' calibration records older than 60 seconds, such as those of people
    // who never finished the pose. The clock is the one that stamps them in
    // CheckForCalibrationPose, not the engine time kept in dictUserIdToTime.
    it = now - it->second.timestamp > 60.0f ? playerCalibrationData.erase(it) : std::next(it);
  }

  dictUserIdToIndex.erase(userId);
  dictUserIdToTime.erase(userId);
  alUserIds.erase(std::remove(alUserIds.begin(), alUserIds.end(), userId), alUserIds.end());

  if (uidIndex >= 0) FreeEmptyUserSlot(uidIndex, order);
  // Read after the slot is freed, so slot 0 already holds any successor, or 0 when it is empty.
  if (liPrimaryUserId == userId) liPrimaryUserId = aUserIndexIds[0];
  return uidIndex;
}

bool KinectUserManager::CheckForCalibrationPose(uint64_t UserId, int bodyIndex, GestureType calibrationGesture,
                                                KinectGestureManager* gestureManager,
                                                std::vector<KinectInterop::BodyData>& alTrackedBodies) {
  if (calibrationGesture == GestureType::None) return true;
  if (!gestureManager) return false;

  const float now = kinectManager ? kinectManager->GetRealTimeSinceStartup()
                                  : static_cast<float>(Time::RealTimeSinceStartup());

  GestureData gestureData;
  if (const auto it = playerCalibrationData.find(UserId); it != playerCalibrationData.end()) gestureData = it->second;
  // Catches a new user as well as a record whose userId was zeroed on completion below; otherwise
  // the check continues with the stored progress.
  if (gestureData.userId != UserId) {
    gestureData.userId = UserId;
    gestureData.gesture = calibrationGesture;
    gestureData.state = 0;
    gestureData.timestamp = now;
    gestureData.joint = 0;
    gestureData.progress = 0.0f;
    gestureData.complete = false;
    gestureData.cancelled = false;
  }

  // The detector's joint inputs, from the body's sensor-space positions. The detector's conditions
  // expect x to the user's left and y up, so the sensor's space scale turns the sensor's axes
  // (for the depth cameras y points down) the way the world positions are turned.
  const Vector3 scale = kinectManager ? kinectManager->GetBodySensorSpaceScale() : Vector3::one;
  auto sensorPos = [&scale](const Vector3& k) { return Vector3(k.x * scale.x, k.y * scale.y, k.z); };
  KinectGestureManager::JointPositions jointsPos{};
  KinectGestureManager::JointFlags jointsTracked{};
  const KinectInterop::BodyData* body = bodyIndex >= 0 && bodyIndex < static_cast<int>(alTrackedBodies.size())
                                            ? &alTrackedBodies[bodyIndex]
                                            : nullptr;
  auto tracked = [body](J j) {
    const int i = static_cast<int>(j);
    return body && i < static_cast<int>(body->joint.size()) &&
           body->joint[i].trackingState != KinectInterop::TrackingState::NotTracked;
  };
  bool neckNeeded = false;
  for (int j : gestureManager->GetNeededJointIndexes()) {
    if (j < 0 || j >= KinectInterop::kJointCount) continue;
    if (j == static_cast<int>(J::Neck)) neckNeeded = true;
    jointsTracked[j] = tracked(static_cast<J>(j));
    if (body && j < static_cast<int>(body->joint.size())) jointsPos[j] = sensorPos(body->joint[j].kinectPos);
  }
  const int neck = static_cast<int>(J::Neck);
  // A missing neck is replaced by the midpoint of the shoulders: (-0.2, 0.5) and (0.2, 0.54) give
  // (0, 0.52). Both being tracked implies that body is not null.
  if (neckNeeded && !jointsTracked[neck] && tracked(J::ShoulderLeft) && tracked(J::ShoulderRight)) {
    jointsTracked[neck] = true;
    jointsPos[neck] = sensorPos((body->joint[static_cast<int>(J::ShoulderLeft)].kinectPos +
                                 body->joint[static_cast<int>(J::ShoulderRight)].kinectPos) *
                                0.5f);
  }

  gestureManager->CheckForGesture(UserId, gestureData, now, jointsPos, jointsTracked);
  if (gestureData.complete) gestureData.userId = 0;  // a later check starts afresh
  // Stored also when incomplete, so the next call resumes the pose where this one left it.
  playerCalibrationData[UserId] = gestureData;
  return gestureData.complete;
}

}  // namespace orvane
