/*
 * Drives the gesture detector with scripted skeletons on a clock the test sets, and keeps the
 * listener calls it makes as a list of timed events. For each frame, GestureRig sets the time,
 * poses the body and passes it to the detector; the callbacks raised meanwhile land in the
 * recording listener. The detector's time and the event stamps come from the same variable, so
 * they agree. Time carries on across runs, which lets a test chain several poses into one
 * continuous performance.
 */
#pragma once
// Scripted bodies and a recording listener for gesture detector tests.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kinect/gestures/KinectGestureManager.h"
#include "kinect/KinectTypes.h"

namespace orvane::gesturetest {

using JT = KinectInterop::JointType;

// World joint positions of one frame; every joint tracked unless listed in `untracked`.
struct Pose {
  std::array<Vector3, KinectInterop::kJointCount> p;
  std::array<bool, KinectInterop::kJointCount> untracked{};

  Vector3& operator[](JT j) { return p[static_cast<int>(j)]; }
  const Vector3& operator[](JT j) const { return p[static_cast<int>(j)]; }
  // Moves every joint.
  void Shift(const Vector3& d) {
    for (Vector3& v : p) v += d;
  }
  static Pose Standing();
};

class ScriptedSource : public KinectGestureManager::BodySource {
 public:
  uint64_t userId = 1;
  int userIndex = 0;
  Pose pose = Pose::Standing();

  bool IsJointTracked(uint64_t id, KinectInterop::JointIndex joint) const override {
    return id == userId && !pose.untracked[joint.value];
  }
  // Gives the stored position even for a joint marked untracked; only IsJointTracked reflects that
  // flag. A foreign id yields the zero vector.
  Vector3 GetJointPosition(uint64_t id, KinectInterop::JointIndex joint) const override {
    return id == userId ? pose.p[joint.value] : Vector3{};
  }
  int GetUserIndexById(uint64_t id) const override { return id == userId ? userIndex : -1; }
  uint64_t GetPrimaryUserID() const override { return userId; }
};

// A detector on a clock the test sets.
class ClockedGestureManager : public KinectGestureManager {
 public:
  float now = 0.0f;

 protected:
  float RealTimeNow() const override { return now; }
};

enum class Call { Detected, Lost, Progress, Completed, Cancelled };

struct Event {
  float t;
  Call call;
  uint64_t userId;
  int userIndex;
  GestureType gesture;
  float progress;
  Vector3 screenPos;
};

class RecordingListener : public GestureListenerInterface {
 public:
  // GestureRig points this at its manager's time. While it is null, events are stamped 0.
  const float* clock = nullptr;
  // Handed back to the detector from GestureCompleted. With false the completion stands and is
  // reported again on the next frame; true asks for a reset.
  bool answerCompleted = false;
  bool answerCancelled = false;
  std::vector<Event> events;

  void UserDetected(uint64_t userId, int userIndex) override { Add(Call::Detected, userId, userIndex); }
  void UserLost(uint64_t userId, int userIndex) override { Add(Call::Lost, userId, userIndex); }
  void GestureInProgress(uint64_t userId, int userIndex, GestureType gesture, float progress, int,
                         const Vector3& screenPos) override {
    Add(Call::Progress, userId, userIndex, gesture, progress, screenPos);
  }
  bool GestureCompleted(uint64_t userId, int userIndex, GestureType gesture, int, const Vector3& screenPos) override {
    Add(Call::Completed, userId, userIndex, gesture, 1.0f, screenPos);
    return answerCompleted;
  }
  bool GestureCancelled(uint64_t userId, int userIndex, GestureType gesture, int) override {
    Add(Call::Cancelled, userId, userIndex, gesture);
    return answerCancelled;
  }

  // The result points into `events`, so a later callback or a clear() can invalidate it.
  const Event* First(Call call, GestureType gesture) const {
    for (const Event& e : events) {
      if (e.call == call && e.gesture == gesture) return &e;
    }
    return nullptr;
  }
  int Count(Call call, GestureType gesture) const {
    int n = 0;
    for (const Event& e : events) n += (e.call == call && e.gesture == gesture) ? 1 : 0;
    return n;
  }

 private:
  void Add(Call call, uint64_t userId, int userIndex, GestureType gesture = GestureType::None, float progress = 0.0f,
           const Vector3& screenPos = {}) {
    events.push_back({clock ? *clock : 0.0f, call, userId, userIndex, gesture, progress, screenPos});
  }
};

// A detector, one scripted user and a recording listener, stepped at a fixed frame rate.
struct GestureRig {
  ClockedGestureManager manager;
  ScriptedSource source;
  RecordingListener listener;
  float fps = 30.0f;
  int frame = 0;

  // The clock and listener pointers refer to this rig's own members, so a copied rig would still
  // be wired to the original.
  GestureRig() {
    listener.clock = &manager.now;
    manager.gestureListeners.push_back(&listener);
  }
  // Runs frames from the current time for `seconds`, posing the body with `script(t)`
  // (t counted from the start of this run).
  void Run(float seconds, const std::function<void(float, Pose&)>& script) {
    // Adding 0.5 rounds to the nearest frame count: 0.5 s at 30 fps gives 15 frames. The last one
    // lies a frame before the end, so a first run of 1.0 s stops at 0.967 s.
    const int frames = static_cast<int>(seconds * fps + 0.5f);
    const int first = frame;
    for (; frame < first + frames; ++frame) {
      manager.now = static_cast<float>(frame) / fps;
      const float t = static_cast<float>(frame - first) / fps;
      // Starting from the standing pose clears the previous frame's edits, including its untracked
      // flags. A null script therefore means a body standing still.
      source.pose = Pose::Standing();
      if (script) script(t, source.pose);
      manager.UpdateUserGestures(source.userId, source);
    }
  }
};

}  // namespace orvane::gesturetest
