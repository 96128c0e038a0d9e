/*
 * Keeps a list of gesture records for each user, advances them from joint positions and tells the
 * listeners how they stand. DetectGesture creates a record and the user's pause time; until then
 * UpdateUserGestures does nothing for that user. Each update first runs CheckForGestures, which
 * gathers one set of joints and passes every eligible record to CheckForGesture, and then notifies
 * listeners from a copy of the records. Completed and cancelled flags stay in a record until it is
 * reset, so the query methods can still read them between updates.
 */
#include "kinect/gestures/KinectGestureManager.h"

#include "engine/Engine.h"
#include "engine/TextLabel.h"
#include "engine/Time.h"
#include "math/Format.h"

#include <algorithm>

namespace orvane {
namespace {

using J = KinectInterop::JointType;

// Wheel, ZoomIn and ZoomOut exclude each other, so each names the other two. DetectGesture stores
// the result in the record, and CheckForGestures skips the record while a named gesture has
// progress above zero.
std::vector<GestureType> BlockingGestures(GestureType gesture) {
  switch (gesture) {
    case GestureType::Wheel:
      return {GestureType::ZoomIn, GestureType::ZoomOut};
    case GestureType::ZoomOut:
      return {GestureType::ZoomIn, GestureType::Wheel};
    case GestureType::ZoomIn:
      return {GestureType::ZoomOut, GestureType::Wheel};
    default:
      return {};
  }
}

}  // namespace

KinectGestureManager::KinectGestureManager() = default;

// The label pointer is copied, not the label, so a copy writes its report into the same label as
// its source.
KinectGestureManager::KinectGestureManager(const KinectGestureManager& other)
    : Cloneable<KinectGestureManager>(other),
      minTimeBetweenGestures(other.minTimeBetweenGestures),
      gestureDebugText(other.gestureDebugText) {}

void KinectGestureManager::RefreshGestureListeners() {
  gestureListeners.clear();
  Engine* engine = GetEngine();
  // With no engine of its own the manager uses the current one; with neither, the list stays empty
  // because it was cleared first.
  if (engine == nullptr) engine = Engine::Current();
  if (engine == nullptr) return;
  for (GestureListenerInterface* l : engine->FindObjectsOfType<GestureListenerInterface>()) {
    // The listener interface alone does not tell whether it is enabled, so the object is cast
    // across to Component; a listener that is not a Component is left out.
    const auto* c = dynamic_cast<const Component*>(l);
    if (c != nullptr && c->Enabled()) gestureListeners.push_back(l);
  }
}

void KinectGestureManager::RemoveListener(const GestureListenerInterface* listener) {
  gestureListeners.erase(std::remove(gestureListeners.begin(), gestureListeners.end(), listener),
                         gestureListeners.end());
}

// The returned pointer points into the user's vector, so it must not be kept across DetectGesture,
// DeleteGesture or ClearUserGestures.
GestureData* KinectGestureManager::FindGesture(uint64_t userId, GestureType gesture) {
  auto it = playerGesturesData.find(userId);
  if (it == playerGesturesData.end()) return nullptr;
  for (GestureData& g : it->second) {
    if (g.gesture == gesture) return &g;
  }
  return nullptr;
}

const GestureData* KinectGestureManager::FindGesture(uint64_t userId, GestureType gesture) const {
  // Dropping const is harmless here because the other overload only searches and changes nothing.
  return const_cast<KinectGestureManager*>(this)->FindGesture(userId, gesture);
}

void KinectGestureManager::DetectGesture(uint64_t userId, GestureType gesture) {
  // Removing an old record first keeps at most one per gesture. Asking again therefore restarts
  // the gesture and moves it to the end of the list.
  DeleteGesture(userId, gesture);
  GestureData g;
  g.userId = userId;
  g.gesture = gesture;
  g.checkForGestures = BlockingGestures(gesture);
  playerGesturesData[userId].push_back(std::move(g));
  // try_emplace leaves an existing time alone, so requesting a gesture during a pause does not
  // shorten it; a new user starts at 0, with no pause.
  gesturesTrackingAtTime.try_emplace(userId, 0.0f);
}

// Later records move down one index. The user's entry stays in the map even when its list becomes
// empty.
bool KinectGestureManager::DeleteGesture(uint64_t userId, GestureType gesture) {
  auto it = playerGesturesData.find(userId);
  if (it == playerGesturesData.end()) return false;
  auto& list = it->second;
  auto pos = std::find_if(list.begin(), list.end(), [&](const GestureData& g) { return g.gesture == gesture; });
  if (pos == list.end()) return false;
  list.erase(pos);
  return true;
}

bool KinectGestureManager::ResetGesture(uint64_t userId, GestureType gesture) {
  GestureData* g = FindGesture(userId, gesture);
  if (g == nullptr) return false;
  g->state = 0;
  g->joint = 0;
  g->progress = 0.0f;
  g->complete = false;
  g->cancelled = false;
  // The record is eligible again from this moment on. Its timestamp, screenPos and blocking list
  // keep their values.
  g->startTrackingAtTime = RealTimeNow();
  return true;
}

void KinectGestureManager::ResetPlayerGestures(uint64_t userId) {
  auto it = playerGesturesData.find(userId);
  if (it == playerGesturesData.end()) return;
  // Copy the types first: a reset never changes the list, but keep the loop independent of it.
  std::vector<GestureType> types;
  for (const GestureData& g : it->second) types.push_back(g.gesture);
  for (GestureType t : types) ResetGesture(userId, t);
}

// The user's entry in gesturesTrackingAtTime stays, so a running pause still holds if the same id
// requests gestures again.
void KinectGestureManager::ClearUserGestures(uint64_t userId) { playerGesturesData.erase(userId); }

std::vector<GestureType> KinectGestureManager::GetGesturesList(uint64_t userId) const {
  std::vector<GestureType> list;
  auto it = playerGesturesData.find(userId);
  if (it != playerGesturesData.end()) {
    for (const GestureData& g : it->second) list.push_back(g.gesture);
  }
  return list;
}

int KinectGestureManager::GetGesturesCount(uint64_t userId) const {
  auto it = playerGesturesData.find(userId);
  return it == playerGesturesData.end() ? 0 : static_cast<int>(it->second.size());
}

GestureType KinectGestureManager::GetGestureAtIndex(uint64_t userId, int i) const {
  auto it = playerGesturesData.find(userId);
  if (it == playerGesturesData.end() || i < 0 || i >= static_cast<int>(it->second.size())) return GestureType::None;
  return it->second[i].gesture;
}

bool KinectGestureManager::IsTrackingGesture(uint64_t userId, GestureType gesture) const {
  return FindGesture(userId, gesture) != nullptr;
}

bool KinectGestureManager::IsGestureComplete(uint64_t userId, GestureType gesture, bool bResetOnComplete) {
  const GestureData* g = FindGesture(userId, gesture);
  if (g == nullptr || !g->complete) return false;
  // This resets all gestures of the user, not just the one asked about.
  if (bResetOnComplete) ResetPlayerGestures(userId);
  return true;
}

bool KinectGestureManager::IsGestureCancelled(uint64_t userId, GestureType gesture) const {
  const GestureData* g = FindGesture(userId, gesture);
  return g != nullptr && g->cancelled;
}

// An unknown gesture gives 0, the same as one that has not begun; IsTrackingGesture tells them
// apart.
float KinectGestureManager::GetGestureProgress(uint64_t userId, GestureType gesture) const {
  const GestureData* g = FindGesture(userId, gesture);
  return g != nullptr ? g->progress : 0.0f;
}

Vector3 KinectGestureManager::GetGestureScreenPos(uint64_t userId, GestureType gesture) const {
  const GestureData* g = FindGesture(userId, gesture);
  return g != nullptr ? g->screenPos : Vector3::zero;
}

void KinectGestureManager::UserWasAdded(uint64_t userId, int userIndex) {
  // The loop walks a copy so that a callback can change gestureListeners without invalidating the
  // iteration.
  const auto listeners = gestureListeners;
  for (GestureListenerInterface* l : listeners) {
    if (l != nullptr) l->UserDetected(userId, userIndex);
  }
}

void KinectGestureManager::UserWasRemoved(uint64_t userId, int userIndex) {
  const auto listeners = gestureListeners;
  for (GestureListenerInterface* l : listeners) {
    if (l != nullptr) l->UserLost(userId, userIndex);
  }
  // Records go last, so listeners can still query them in UserLost; gestures requested there for
  // this user are dropped too.
  ClearUserGestures(userId);
}

// CheckForGestures calls this before it evaluates any record, so the index fields, -1 at first,
// are set by then. Joints left out of the returned list reach CheckForGesture as untracked.
std::vector<int> KinectGestureManager::GetNeededJointIndexes() {
  auto idx = [](J j) { return static_cast<int>(j); };
  leftHandIndex = idx(J::HandLeft);
  rightHandIndex = idx(J::HandRight);
  leftFingerIndex = idx(J::HandtipLeft);
  rightFingerIndex = idx(J::HandtipRight);
  leftElbowIndex = idx(J::ElbowLeft);
  rightElbowIndex = idx(J::ElbowRight);
  leftShoulderIndex = idx(J::ShoulderLeft);
  rightShoulderIndex = idx(J::ShoulderRight);
  leftClavicleIndex = idx(J::ClavicleLeft);
  rightClavicleIndex = idx(J::ClavicleRight);
  hipCenterIndex = idx(J::Pelvis);
  neckIndex = idx(J::Neck);
  leftHipIndex = idx(J::HipLeft);
  rightHipIndex = idx(J::HipRight);
  leftKneeIndex = idx(J::KneeLeft);
  rightKneeIndex = idx(J::KneeRight);
  leftAnkleIndex = idx(J::AnkleLeft);
  rightAnkleIndex = idx(J::AnkleRight);
  return {leftHandIndex,     rightHandIndex,     leftFingerIndex,   rightFingerIndex, leftElbowIndex,
          rightElbowIndex,   leftShoulderIndex,  rightShoulderIndex, leftClavicleIndex, rightClavicleIndex,
          hipCenterIndex,    neckIndex,          leftHipIndex,      rightHipIndex,    leftKneeIndex,
          rightKneeIndex,    leftAnkleIndex,     rightAnkleIndex};
}

void KinectGestureManager::UpdateUserGestures(uint64_t userId, const BodySource& bodies) {
  if (playerGesturesData.find(userId) == playerGesturesData.end()) return;
  CheckForGestures(userId, bodies);

  auto it = playerGesturesData.find(userId);
  if (it == playerGesturesData.end()) return;
  const int userIndex = bodies.GetUserIndexById(userId);
  // Notify from a snapshot: listeners may reset, request or delete gestures meanwhile.
  const std::vector<GestureData> records = it->second;
  const auto listeners = gestureListeners;
  for (const GestureData& g : records) {
    // Each record causes one kind of call: completion first, then cancellation, then progress. A
    // completion that no listener accepts by returning true, and nobody resets, is reported again
    // at the next update, even during the pause. Accepting a completion resets all the user's
    // gestures, accepting a cancellation only that one.
    if (g.complete) {
      for (GestureListenerInterface* l : listeners) {
        if (l != nullptr && l->GestureCompleted(userId, userIndex, g.gesture, g.joint, g.screenPos)) {
          ResetPlayerGestures(userId);
        }
      }
    } else if (g.cancelled) {
      for (GestureListenerInterface* l : listeners) {
        if (l != nullptr && l->GestureCancelled(userId, userIndex, g.gesture, g.joint)) {
          ResetGesture(userId, g.gesture);
        }
      }
    } else if (g.progress >= 0.1f) {
      for (GestureListenerInterface* l : listeners) {
        if (l != nullptr) l->GestureInProgress(userId, userIndex, g.gesture, g.progress, g.joint, g.screenPos);
      }
    }
  }
}

void KinectGestureManager::CheckForGestures(uint64_t userId, const BodySource& bodies) {
  auto listIt = playerGesturesData.find(userId);
  auto timeIt = gesturesTrackingAtTime.find(userId);
  if (listIt == playerGesturesData.end() || timeIt == gesturesTrackingAtTime.end()) return;
  const float now = RealTimeNow();
  // With the default 0.7 s, a completion at 10.0 holds the user's records back until 10.7. The
  // pass in which it happens still goes through the remaining records.
  if (now < timeIt->second) return;

  const std::vector<int> needed = GetNeededJointIndexes();
  JointPositions positions{};
  JointFlags flags{};
  for (int j : needed) {
    // An override may return other indexes; those outside the arrays must not be used to write
    // into them.
    if (j < 0 || j >= KinectInterop::kJointCount) continue;
    flags[j] = bodies.IsJointTracked(userId, j);
    positions[j] = bodies.GetJointPosition(userId, j);
  }

  const bool primary = userId == bodies.GetPrimaryUserID();
  if (primary) reportGestures.clear();
  // CheckForGesture must not add or remove records of this user, since list and g refer directly
  // into the map's vector.
  std::vector<GestureData>& list = listIt->second;
  for (size_t i = 0; i < list.size(); ++i) {
    GestureData& g = list[i];
    if (now < g.startTrackingAtTime) continue;
    bool blocked = false;
    for (GestureType other : g.checkForGestures) {
      const GestureData* o = FindGesture(userId, other);
      // Progress made earlier in the same pass counts. If ZoomIn stands before ZoomOut and has
      // just risen from 0 to 0.3, ZoomOut is skipped at once, and is missing from the report as
      // well.
      if (o != nullptr && o->progress > 0.0f) {
        blocked = true;
        break;
      }
    }
    if (blocked) continue;

    const bool wasComplete = g.complete;
    CheckForGesture(userId, g, now, positions, flags);
    // Only a completion of this call starts the pause; a completion nobody reset must not
    // hold back the user's other gestures again and again.
    if (g.complete && !wasComplete) timeIt->second = now + minTimeBetweenGestures;
    if (primary) reportGestures.push_back({g.gesture, g.state, g.timestamp, g.progress});
  }

  if (primary) {
    reportJoints = needed;
    reportPositions = positions;
    reportFlags = flags;
    // The flag must be set before GetDebugReport is called, or the label would get the previous
    // text.
    debugReportStale = true;
    if (gestureDebugText) gestureDebugText->SetText(GetDebugReport());
  }
}

// The text is cached until the next evaluation of the primary user marks it stale. The returned
// reference is to that cache, so its content changes with the next rebuild.
const std::string& KinectGestureManager::GetDebugReport() const {
  if (!debugReportStale) return debugReport;
  std::string report;
  for (const ReportLine& line : reportGestures) {
    report += ToString(line.gesture) + " - state: " + std::to_string(line.state) +
              ", time: " + FormatFixed(line.timestamp, 1) +
              ", progress: " + std::to_string(static_cast<int>(line.progress * 100.0f + 0.5f)) + "%\n";
  }
  for (int j : reportJoints) {
    if (j < 0 || j >= KinectInterop::kJointCount) continue;
    report += "\n " + KinectInterop::ToString(static_cast<J>(j)) + ": " +
              (reportFlags[j] ? reportPositions[j].ToString() : "");
  }
  debugReport = std::move(report);
  debugReportStale = false;
  return debugReport;
}

// Pause times and startTrackingAtTime are compared with this clock, so an override must supply all
// of them from one time base.
float KinectGestureManager::RealTimeNow() const { return static_cast<float>(Time::RealTimeSinceStartup()); }

}  // namespace orvane
