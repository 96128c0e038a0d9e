/*
 * Each call to MergeUserBodies copies the sensors' bodies into one list, splits the list into
 * groups that stand for one person, and averages each group into a single body. Three maps with
 * the same keys carry the identity of a person from call to call: they feed the grouping, decide
 * the merged id and are refreshed while the merged bodies are built. Keys that no group used are
 * dropped only after that, once their grace time has run out.
 */
#include "kinect/KinectUserBodyMerger.h"

#include <algorithm>
#include <limits>

#include "engine/Time.h"
#include "kinect/KinectInterop.h"
#include "math/Vector4.h"

namespace orvane {

using KinectInterop::BodyData;
using KinectInterop::JointType;
using KinectInterop::TrackingState;

namespace {

constexpr int kPelvis = static_cast<int>(JointType::Pelvis);

}  // namespace

// Only a reference is kept, so the list must outlive the merger; each merge reads its current
// contents.
KinectUserBodyMerger::KinectUserBodyMerger(const SensorList& sensorDatas) : sensorDatas(sensorDatas) {}

// First-used times, last-used times and the removal check all take their time from here, so an
// override moves them together.
float KinectUserBodyMerger::Now() const { return static_cast<float>(Time::EngineTime()); }

// The separator keeps keys distinct: without it, sensor 1 with id 12 and sensor 11 with id 2 would
// both give "112".
std::string KinectUserBodyMerger::GetSensorBodyKey(const BodyData& body) {
  return std::to_string(body.sensorIndex) + "_" + std::to_string(body.liTrackingID);
}

// 0 means not mapped yet; it can't clash with a real id because nextUserId starts at 1.
uint64_t KinectUserBodyMerger::MappedId(const std::string& key) const {
  const auto it = dictSensorUserIdToUserId.find(key);
  return it != dictSensorUserIdToUserId.end() ? it->second : 0;
}

std::vector<BodyData> KinectUserBodyMerger::MergeUserBodies(uint64_t& lastBodyFrameTime) {
  std::vector<BodyData> remaining = GetAllBodiesList(lastBodyFrameTime);

  // The first body left over starts a group and pulls its matches out of the list, so every body
  // ends up in exactly one group and the loop ends when none remain.
  std::vector<std::vector<BodyData>> groups;
  while (!remaining.empty()) {
    std::vector<BodyData> group;
    group.push_back(std::move(remaining.front()));
    remaining.erase(remaining.begin());
    FindOverlappingBodies(group, remaining, MAX_DISTANCE_TO_CLOSE_BODY);
    groups.push_back(std::move(group));
  }

  // Starts as a copy of all known keys; GetMergedBodyId strikes out those it meets, leaving the
  // ones unseen in this frame. Being copies, they stay valid while the maps are erased from below.
  std::vector<std::string> lostKeys;
  lostKeys.reserve(dictSensorUserIdToUserId.size());
  for (const auto& entry : dictSensorUserIdToUserId) lostKeys.push_back(entry.first);

  std::vector<BodyData> merged;
  merged.reserve(groups.size());
  for (size_t n = 0; n < groups.size(); ++n) merged.push_back(GetMergedBody(groups[n], static_cast<int>(n), lostKeys));

  const float now = Now();
  for (const std::string& key : lostKeys) {
    if (dictSensorUserIdToUserId.find(key) == dictSensorUserIdToUserId.end()) continue;
    const auto last = dictSensorUserIdToLastUsed.find(key);
    const float lastUsed = last != dictSensorUserIdToLastUsed.end() ? last->second : 0.0f;
    // A key last used at 10.0 s survives at 10.4 s and is removed at 10.5 s. All three maps drop
    // it together, so a later return counts as a new key.
    if (now - lastUsed >= WAIT_TIME_BEFORE_REMOVAL) {
      dictSensorUserIdToUserId.erase(key);
      dictSensorUserIdToLastUsed.erase(key);
      dictSensorUserIdToFirstUsed.erase(key);
    }
  }
  return merged;
}

std::vector<BodyData> KinectUserBodyMerger::GetAllBodiesList(uint64_t& lastBodyFrameTime) {
  std::vector<BodyData> all;
  for (size_t s = 0; s < sensorDatas.size(); ++s) {
    const SensorData* sensorData = sensorDatas[s].get();
    if (sensorData == nullptr || sensorData->trackedBodiesCount == 0) continue;
    if (sensorData->lastBodyFrameTime > lastBodyFrameTime) lastBodyFrameTime = sensorData->lastBodyFrameTime;
    // The reported count is capped by the list's real size, so the loop can't read past its end.
    const size_t count =
        std::min<size_t>(sensorData->trackedBodiesCount, sensorData->alTrackedBodies.size());
    for (size_t b = 0; b < count; ++b) {
      BodyData copy(KinectInterop::kJointCount);
      sensorData->alTrackedBodies[b].CopyTo(copy);
      // Set to the position in the sensor list, whatever the source body held, because the map
      // keys are built from it.
      copy.sensorIndex = static_cast<int32_t>(s);
      all.push_back(std::move(copy));
    }
  }
  return all;
}

void KinectUserBodyMerger::FindOverlappingBodies(std::vector<BodyData>& group, std::vector<BodyData>& remaining,
                                                 float mergeDistance) {
  if (group.empty()) return;
  // Taken once, before anything joins, so distance is measured from the first body and doesn't
  // chain. With pelvises at 0, 0.3 and 0.6 m and a limit of 0.35 m, the second joins and the third
  // doesn't, unless it shares the merged id.
  const Vector3 refPos = GetBodyJointAvgPos(group, kPelvis);
  const uint64_t groupId = MappedId(GetSensorBodyKey(group.front()));

  // Runs backwards so that erasing an entry shifts only those already checked.
  for (size_t i = remaining.size(); i-- > 0;) {
    const BodyData& body = remaining[i];
    // Without the test for 0, two bodies with no mapping would count as the same person.
    const bool sameId = groupId != 0 && groupId == MappedId(GetSensorBodyKey(body));
    const bool close = !body.joint.empty() && Vector3::Distance(body.joint[kPelvis].position, refPos) <= mergeDistance;
    if (sameId || close) {
      group.push_back(std::move(remaining[i]));
      remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

// Merely inferred joints are left out here, though CalcAverageBodyJoint includes them. With no
// usable body the result is the zero vector.
Vector3 KinectUserBodyMerger::GetBodyJointAvgPos(const std::vector<BodyData>& bodies, int joint) const {
  Vector3 sum;
  int count = 0;
  for (const BodyData& body : bodies) {
    if (joint < 0 || joint >= static_cast<int>(body.joint.size())) continue;
    if (body.joint[joint].trackingState >= TrackingState::Tracked) {
      sum += body.joint[joint].position;
      ++count;
    }
  }
  return count > 0 ? sum / static_cast<float>(count) : Vector3::zero;
}

// Relies on TrackingState being ordered: Inferred in one body and HighConf in another give
// HighConf.
TrackingState KinectUserBodyMerger::GetBodyJointMaxState(const std::vector<BodyData>& bodies, int joint) const {
  TrackingState maxState = TrackingState::NotTracked;
  for (const BodyData& body : bodies) {
    if (joint < 0 || joint >= static_cast<int>(body.joint.size())) continue;
    maxState = std::max(maxState, body.joint[joint].trackingState);
  }
  return maxState;
}

void KinectUserBodyMerger::CalcAverageBodyJoint(const std::vector<BodyData>& bodies, int joint,
                                                TrackingState maxTrackingState, BodyData& body) const {
  if (joint < 0 || joint >= static_cast<int>(body.joint.size())) return;
  KinectInterop::JointData& target = body.joint[joint];

  const KinectInterop::JointData* first = nullptr;
  Vector3 posSum;
  Vector4 rotSum;
  int count = 0;
  for (const BodyData& b : bodies) {
    if (joint >= static_cast<int>(b.joint.size())) continue;
    const KinectInterop::JointData& j = b.joint[joint];
    if (j.trackingState == TrackingState::NotTracked) continue;
    if (first == nullptr) first = &j;
    posSum += j.position;
    // A rotation and its negated quaternion mean the same turn but would cancel in a sum, so the
    // first contributing body's rotation is passed as the reference for the sign.
    KinectInterop::SumUpQuaternions(rotSum, j.normalRotation, first->normalRotation);
    ++count;
  }

  target.trackingState = maxTrackingState;
  if (first == nullptr) {
    target.kinectPos = Vector3::zero;
    target.position = Vector3::zero;
    target.orientation = Quaternion::identity;
    target.normalRotation = Quaternion::identity;
    target.mirroredRotation = Quaternion::identity;
    return;
  }
  // These two values come from the first contributing body and aren't averaged. Once first is set,
  // count is at least 1, so the division below is defined.
  target.kinectPos = first->kinectPos;
  target.orientation = first->orientation;
  target.position = posSum / static_cast<float>(count);
  // The mean of the sign-aligned rotations, brought back to unit length.
  target.normalRotation = KinectInterop::AverageQuaternions(rotSum, count);
  target.mirroredRotation = KinectInterop::MirrorRotation(target.normalRotation);
}

BodyData KinectUserBodyMerger::GetMergedBody(const std::vector<BodyData>& group, int n,
                                             std::vector<std::string>& lostKeys) {
  BodyData body(KinectInterop::kJointCount);
  for (int j = 0; j < KinectInterop::kJointCount; ++j) {
    CalcAverageBodyJoint(group, j, GetBodyJointMaxState(group, j), body);
  }

  body.liTrackingID = GetMergedBodyId(group, lostKeys);
  // The index is the group's place in this frame and may change from one frame to the next;
  // liTrackingID is what follows the person.
  body.iBodyIndex = n;
  // The body-level values repeat the merged pelvis, so the joint loop has to run first.
  const KinectInterop::JointData& pelvis = body.joint[kPelvis];
  body.bIsTracked = pelvis.trackingState != TrackingState::NotTracked;
  body.kinectPos = pelvis.kinectPos;
  body.position = pelvis.position;
  body.orientation = pelvis.orientation;
  body.normalRotation = pelvis.normalRotation;
  body.mirroredRotation = pelvis.mirroredRotation;

  KinectInterop::CalcBodyJointDirs(body);
  return body;
}

uint64_t KinectUserBodyMerger::GetMergedBodyId(const std::vector<BodyData>& group, std::vector<std::string>& lostKeys) {
  if (group.empty()) return 0;

  uint64_t mergedId = 0;
  float earliest = std::numeric_limits<float>::infinity();
  for (const BodyData& body : group) {
    const std::string key = GetSensorBodyKey(body);
    const auto mapped = dictSensorUserIdToUserId.find(key);
    if (mapped == dictSensorUserIdToUserId.end()) continue;
    const auto first = dictSensorUserIdToFirstUsed.find(key);
    const float firstUsed = first != dictSensorUserIdToFirstUsed.end() ? first->second : 0.0f;
    // The id of the longest-known key wins. If "0_7" has id 3 since 12.0 s and "1_4" has id 5
    // since 9.5 s, the group gets 5 and "0_7" is remapped to it below. On a tie the earlier body
    // in the group decides.
    if (mergedId == 0 || firstUsed < earliest) {
      earliest = firstUsed;
      mergedId = mapped->second;
    }
  }

  const float now = Now();
  for (const BodyData& body : group) {
    const std::string key = GetSensorBodyKey(body);
    const auto mapped = dictSensorUserIdToUserId.find(key);
    // Still 0 only if no body of the group was mapped. The first one then draws a new id, and the
    // rest take it over through the other branch.
    if (mergedId == 0) {
      if (mapped == dictSensorUserIdToUserId.end()) {
        dictSensorUserIdToUserId[key] = nextUserId++;
        dictSensorUserIdToFirstUsed[key] = now;
        dictSensorUserIdToLastUsed[key] = now;
      }
      mergedId = dictSensorUserIdToUserId[key];
    } else if (mapped == dictSensorUserIdToUserId.end() || mapped->second != mergedId) {
      dictSensorUserIdToUserId[key] = mergedId;
      // Leaves an existing time alone, so a key that changes its id keeps its age.
      dictSensorUserIdToFirstUsed.try_emplace(key, now);
    }
    // Every key seen in a group counts as used now, so a body that drops out of a frame or two
    // keeps its merged id for the grace time.
    dictSensorUserIdToLastUsed[key] = now;
    lostKeys.erase(std::remove(lostKeys.begin(), lostKeys.end(), key), lostKeys.end());
  }
  return mergedId;
}

}  // namespace orvane
