#pragma once
// Recognises gestures and poses of tracked users from their joint positions and reports
// progress, completion and cancellation to the gesture listeners.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "kinect/gestures/GestureListenerInterface.h"
#include "kinect/gestures/KinectGestureTypes.h"
#include "kinect/KinectTypes.h"
#include "math/Vector3.h"

namespace orvane {

class KinectManager;
class TextLabel;

class KinectGestureManager : public Cloneable<KinectGestureManager> {
 public:
  using JointPositions = std::array<Vector3, KinectInterop::kJointCount>;
  using JointFlags = std::array<bool, KinectInterop::kJointCount>;

  // The body queries the per-frame update reads; the tracking manager answers them in play,
  // tests answer them from scripted bodies.
  class BodySource {
   public:
    virtual ~BodySource() = default;
    virtual bool IsJointTracked(uint64_t userId, KinectInterop::JointIndex joint) const = 0;
    virtual Vector3 GetJointPosition(uint64_t userId, KinectInterop::JointIndex joint) const = 0;
    virtual int GetUserIndexById(uint64_t userId) const = 0;
    virtual uint64_t GetPrimaryUserID() const = 0;
  };

  // Settings.
  float minTimeBetweenGestures = 0.7f;
  std::vector<GestureListenerInterface*> gestureListeners;
  TextLabel* gestureDebugText = nullptr;

  // Joint indexes, set by GetNeededJointIndexes.
  int leftHandIndex = -1, rightHandIndex = -1, leftFingerIndex = -1, rightFingerIndex = -1;
  int leftElbowIndex = -1, rightElbowIndex = -1, leftShoulderIndex = -1, rightShoulderIndex = -1;
  int leftClavicleIndex = -1, rightClavicleIndex = -1, hipCenterIndex = -1, neckIndex = -1;
  int leftHipIndex = -1, rightHipIndex = -1, leftKneeIndex = -1, rightKneeIndex = -1;
  int leftAnkleIndex = -1, rightAnkleIndex = -1;

  std::map<uint64_t, std::vector<GestureData>> playerGesturesData;
  std::map<uint64_t, float> gesturesTrackingAtTime;

  KinectGestureManager();
  // A copy keeps the settings; records, listeners and joint indexes start afresh.
  KinectGestureManager(const KinectGestureManager& other);
  ~KinectGestureManager() override = default;

  void Start() override { RefreshGestureListeners(); }

  // Rebuilds gestureListeners from the enabled components of the scene that implement
  // GestureListenerInterface, in creation order.
  void RefreshGestureListeners();
  // Takes a listener out of gestureListeners (before it is freed); nothing when it is not there.
  void RemoveListener(const GestureListenerInterface* listener);

  void DetectGesture(uint64_t userId, GestureType gesture);
  bool DeleteGesture(uint64_t userId, GestureType gesture);
  bool ResetGesture(uint64_t userId, GestureType gesture);
  void ResetPlayerGestures(uint64_t userId);
  void ClearUserGestures(uint64_t userId);

  std::vector<GestureType> GetGesturesList(uint64_t userId) const;
  int GetGesturesCount(uint64_t userId) const;
  GestureType GetGestureAtIndex(uint64_t userId, int i) const;
  bool IsTrackingGesture(uint64_t userId, GestureType gesture) const;
  bool IsGestureComplete(uint64_t userId, GestureType gesture, bool bResetOnComplete);
  bool IsGestureCancelled(uint64_t userId, GestureType gesture) const;
  float GetGestureProgress(uint64_t userId, GestureType gesture) const;
  Vector3 GetGestureScreenPos(uint64_t userId, GestureType gesture) const;

  void UserWasAdded(uint64_t userId, int userIndex);
  void UserWasRemoved(uint64_t userId, int userIndex);

  void UpdateUserGestures(uint64_t userId, const BodySource& bodies);

  // Status report of the primary user's gestures and joints as of their last evaluation. The text
  // is made only when asked for (here, or for a `gestureDebugText` that shows it every frame).
  const std::string& GetDebugReport() const;

  virtual std::vector<int> GetNeededJointIndexes();
  // Advances one gesture record by one step. Completed records and gestures outside the
  // built-in 1..30 are left alone.
  virtual void CheckForGesture(uint64_t userId, GestureData& gestureData, float timestamp,
                               const JointPositions& jointsPos, const JointFlags& jointsTracked);

 protected:
  // Real time since start-up, seconds.
  virtual float RealTimeNow() const;

 private:
  GestureData* FindGesture(uint64_t userId, GestureType gesture);
  const GestureData* FindGesture(uint64_t userId, GestureType gesture) const;
  void CheckForGestures(uint64_t userId, const BodySource& bodies);

  // What the report shows, kept at every evaluation of the primary user; the text is made from it
  // on demand.
  struct ReportLine {
    GestureType gesture;
    int state;
    float timestamp;
    float progress;
  };
  std::vector<ReportLine> reportGestures;
  std::vector<int> reportJoints;
  JointPositions reportPositions{};
  JointFlags reportFlags{};
  mutable std::string debugReport;
  mutable bool debugReportStale = false;
};

}  // namespace orvane
