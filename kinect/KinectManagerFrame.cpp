// Frame loop of the tracking manager: sensor updates, the current body list, users, play mode.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <utility>

#include "engine/Log.h"
#include "kinect/BoneOrientationConstraints.h"
#include "kinect/KinectInterop.h"
#include "kinect/KinectManager.h"
#include "kinect/KinectUserBodyMerger.h"
#include "kinect/sensors/SensorPipeline.h"

namespace orvane {

using KinectInterop::BodyData;

namespace {

// Shortest round-trip text of a float, locale independent ("1.5", "0").
std::string FormatFloat(float v) {
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  // to_chars writes no terminating zero, so the string is cut at res.ptr. The shortest form of a
  // float needs far fewer than 32 characters.
  return std::string(buf, res.ptr);
}

}  // namespace

// One tick: poll the sensors unless a thread does it, let each sensor whose update reports true
// feed the body list, then constrain the bones in that list. Nothing runs before initialization.
void KinectManager::Update() {
  if (!kinectInitialized) return;

  if (!pollFramesInThread) {
    for (auto& sensorData : sensorDatas) KinectInterop::PollSensorFrames(sensorData.get());
  }

  // Kept for the test after the loop, since UpdateTrackedBodies can overwrite lastBodyFrameTime.
  const uint64_t prevBodyFrameTime = lastBodyFrameTime;
  mergedBodiesTaken = false;
  for (int i = 0; i < static_cast<int>(sensorDatas.size()); ++i) {
    SensorData* sensorData = sensorDatas[i].get();
    if (KinectInterop::UpdateSensorData(sensorData, this, isPlayModeEnabled)) UpdateTrackedBodies(i, sensorData);
  }

  // The merged list is rebuilt from the raw sensor records on every tick, so it is constrained
  // whenever it was taken, not only when a new body frame arrived.
  if ((lastBodyFrameTime != prevBodyFrameTime || mergedBodiesTaken) && boneOrientationConstraints &&
      boneConstraints && trackedBodiesCount > 0) {
    ApplyBoneConstraints();
  }

  if (isPlayModeEnabled) return;
  for (auto& sensorData : sensorDatas) KinectInterop::UpdateSensorTextures(sensorData.get(), this);
}

void KinectManager::ApplyBoneConstraints() {
  const uint32_t n = std::min<uint32_t>(trackedBodiesCount, static_cast<uint32_t>(alTrackedBodies.size()));
  for (uint32_t i = 0; i < n; ++i) boneConstraints->Constrain(alTrackedBodies[i]);
}

void KinectManager::TakeMergedBodies() {
  std::vector<BodyData> merged = userBodyMerger->MergeUserBodies(lastBodyFrameTime);
  trackedBodiesCount = static_cast<uint32_t>(merged.size());
  // The list grows here but does not shrink: with 3 merged bodies after 5 it keeps 5 entries, and
  // the last two are stale. Readers must stop at trackedBodiesCount.
  if (alTrackedBodies.size() < merged.size()) {
    alTrackedBodies.resize(merged.size(), BodyData(KinectInterop::kJointCount));
  }
  for (size_t i = 0; i < merged.size(); ++i) alTrackedBodies[i] = std::move(merged[i]);
  mergedBodiesTaken = true;
}

// Fills alTrackedBodies from a played text line, the only sensor or the merger of several sensors,
// then matches users and gestures against it. Update can call it once for each sensor in a tick,
// so the branches outside play mode let only sensor 0 through.
void KinectManager::UpdateTrackedBodies(int sensorIndex, SensorData* sensorData) {
  if (isPlayModeEnabled) {
    if (!playModeData.empty()) {
      const Matrix4x4 sensorToWorld = GetSensorToWorldMatrix(0);
      const int count = KinectInterop::SetBodyFrameFromCsv(playModeData, ";", alTrackedBodies, sensorToWorld,
                                                           ignoreZCoordinates, lastBodyFrameTime);
      trackedBodiesCount = static_cast<uint32_t>(std::max(count, 0));
      // A line is read once; later calls keep its bodies and still run the user processing below.
      playModeData.clear();
    }
  } else if (sensorDatas.size() == 1) {
    // An unchanged frame time means the same bodies, so the copy and the user processing are
    // skipped.
    if (sensorIndex != 0 || sensorData->lastBodyFrameTime == lastBodyFrameTime) return;
    btSensorIndex = 0;
    lastBodyFrameTime = sensorData->lastBodyFrameTime;
    trackedBodiesCount = sensorData->trackedBodiesCount;
    if (alTrackedBodies.size() < trackedBodiesCount) {
      alTrackedBodies.assign(trackedBodiesCount, BodyData(KinectInterop::kJointCount));
    }
    const uint32_t n =
        std::min<uint32_t>(trackedBodiesCount, static_cast<uint32_t>(sensorData->alTrackedBodies.size()));
    for (uint32_t i = 0; i < n; ++i) sensorData->alTrackedBodies[i].CopyTo(alTrackedBodies[i]);
  } else {
    if (sensorIndex != 0 || !userBodyMerger) return;
    btSensorIndex = 0;
    TakeMergedBodies();
  }

  ProcessTrackedBodies();

  if (gestureManager && userManager) {
    const std::vector<uint64_t> userIds = userManager->GetUserIds();
    for (uint64_t userId : userIds) gestureManager->UpdateUserGestures(userId, *this);
  }
}

// Turns bodies into users in a fixed order: filter, remove users unseen for too long, admit new
// ones, store body indices. Removal comes before admission so that a freed place can be taken in
// the same pass, for example when maxTrackedUsers is 1.
void KinectManager::ProcessTrackedBodies() {
  if (!userManager) return;
  bLimitedUsers = showAllowedUsersOnly && (maxTrackedUsers > 0 || minUserDistance >= 0.01f ||
                                           maxUserDistance >= 0.01f || maxLeftRightDistance >= 0.01f);

  // Starts with the current users; each accepted body strikes its id off, which leaves the users
  // without a body in this pass.
  std::vector<uint64_t> lostUsers = userManager->GetUserIds();
  std::vector<std::pair<uint64_t, int>> accepted;
  const float now = GetEngineTime();

  const uint32_t count = std::min<uint32_t>(trackedBodiesCount, static_cast<uint32_t>(alTrackedBodies.size()));
  for (uint32_t i = 0; i < count; ++i) {
    BodyData& body = alTrackedBodies[i];
    const float absX = std::fabs(body.position.x);
    const float absZ = std::fabs(body.position.z);
    // A maximum below 0.01 means no limit. With minUserDistance 0.5 and maxUserDistance 3, z 3.2
    // is refused, while z -2 passes because the absolute value counts.
    const bool isAccepted = body.liTrackingID != 0 && body.bIsTracked && minUserDistance <= absZ &&
                            (maxUserDistance < 0.01f || absZ <= maxUserDistance) &&
                            (maxLeftRightDistance < 0.01f || absX <= maxLeftRightDistance);
    if (!isAccepted) {
      body.bIsTracked = false;
      continue;
    }
    const uint64_t id = body.liTrackingID;
    // If two bodies carry the same id, the first in the list gives the user its body index.
    if (std::none_of(accepted.begin(), accepted.end(), [id](const auto& a) { return a.first == id; })) {
      accepted.emplace_back(id, static_cast<int>(i));
    }
    lostUsers.erase(std::remove(lostUsers.begin(), lostUsers.end(), id), lostUsers.end());
    userManager->SetUserLastSeen(id, now);
  }

  for (uint64_t id : lostUsers) {
    // A user lost for a moment keeps its place: last seen at 10.0 with a wait of 2, it is removed
    // once the time reaches 12.0.
    if (now - userManager->GetUserLastSeen(id) >= waitTimeBeforeRemove) RemoveUser(id);
  }

  for (const auto& [id, bodyIndex] : accepted) {
    if (IsUserTracked(id)) continue;
    if (maxTrackedUsers == 0 || GetUsersCount() < maxTrackedUsers) {
      CalibrateUser(id, bodyIndex, alTrackedBodies[bodyIndex].position);
    }
  }

  for (const auto& [id, bodyIndex] : accepted) {
    if (userManager->SetUserBodyIndex(id, bodyIndex)) userManager->RearrangeUserIndices(userDetectionOrder);
  }
}

void KinectManager::CalibrateUser(uint64_t userId, int bodyIndex, const Vector3& userPos) {
  if (!userManager) return;
  const int slot = userManager->CalibrateUser(userId, bodyIndex, alTrackedBodies, userDetectionOrder,
                                              playerCalibrationPose, gestureManager);
  // A negative slot means that no user was added, so neither the gesture manager nor the listeners
  // are told.
  if (slot < 0) return;

  if (consoleLogMessages) {
    const float time = userManager->GetUserLastSeen(userId);
    Log::Info("Adding user " + std::to_string(slot) + ", ID: " + std::to_string(userId) +
              ", Body: " + std::to_string(bodyIndex) + ", Pos: " + userPos.ToString() +
              ", Time: " + FormatFloat(time));
  }
  if (gestureManager) gestureManager->UserWasAdded(userId, slot);
  userManager->FireOnUserAdded(userId, slot);
}

void KinectManager::RemoveUser(uint64_t userId) {
  if (!userManager) return;
  // Read before the removal, because the log line below still needs it.
  const int bodyIndex = userManager->GetUserBodyIndex(userId);

  const int slot = userManager->RemoveUser(userId, userDetectionOrder);
  if (slot < 0) return;

  if (consoleLogMessages) {
    Log::Info("Removing user " + std::to_string(slot) + ", ID: " + std::to_string(userId) +
              ", Body: " + std::to_string(bodyIndex) + ", Time: " + FormatFloat(GetEngineTime()));
  }
  if (gestureManager) gestureManager->UserWasRemoved(userId, slot);
  userManager->FireOnUserRemoved(userId, slot);
}

void KinectManager::ClearKinectUsers() {
  if (!kinectInitialized || !userManager) return;
  const std::vector<uint64_t> userIds = userManager->GetUserIds();
  // Walks a copy of the ids, since RemoveUser changes the user manager's own set.
  for (auto it = userIds.rbegin(); it != userIds.rend(); ++it) RemoveUser(*it);
}

std::string KinectManager::GetBodyFrameData(float& fCurrentTime, char delimiter) {
  std::string line = KinectInterop::GetBodyFrameAsCsv(alTrackedBodies, trackedBodiesCount, lastBodyFrameTime,
                                                      GetSensorSpaceScale(btSensorIndex), fCurrentTime, delimiter);
  fCurrentTime = GetEngineTime();
  return line;
}

void KinectManager::EnablePlayMode(bool bEnabled) {
  isPlayModeEnabled = bEnabled;
  // A line still waiting from before the switch must not be played after it.
  playModeData.clear();
}

bool KinectManager::SetBodyFrameData(const std::string& sLine) {
  if (!isPlayModeEnabled) return false;
  playModeData = sLine;
  return true;
}

// Lays image p along the bottom edge, counted from the right. With sw 1000, sh 600, widthPercent
// 0.25 and a 640 x 480 texture, w is 250 and h 187.5, so image 0 gets x 750 and y 412.5, while
// image 4 would start at -250 and is refused. On false, rect is untouched.
bool KinectManager::GetDisplayImageRect(int p, float sw, float sh, float widthPercent, int texW, int texH,
                                        const Vector3& imageScale, Rect& rect) {
  if (texW <= 0 || texH <= 0) return false;
  const float w = sw * widthPercent;
  const float h = w * static_cast<float>(texH) / static_cast<float>(texW);
  const float left = sw - w * static_cast<float>(p + 1);
  if (left < 0.0f || h > sh) return false;
  rect.x = left;
  rect.width = w;
  // Mirroring starts at the far edge with a negative size: x 1000 and width -250 cover the same
  // strip as x 750 and width 250.
  if (imageScale.x < 0.0f) {
    rect.x = sw - w * static_cast<float>(p);
    rect.width = -w;
  }
  if (imageScale.y < 0.0f) {
    rect.y = sh;
    rect.height = -h;
  } else {
    rect.y = sh - h;
    rect.height = h;
  }
  return true;
}

}  // namespace orvane
