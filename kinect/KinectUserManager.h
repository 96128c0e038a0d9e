#pragma once
// Turns accepted bodies into users: the optional calibration pose, the 100 numbered user slots
// ordered by appearance, distance or left to right, the primary user and the user events.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/Component.h"
#include "engine/Event.h"
#include "kinect/BodyData.h"
#include "kinect/gestures/KinectGestureTypes.h"
#include "kinect/KinectTypes.h"
#include "math/Vector3.h"

namespace orvane {

class KinectGestureManager;

enum class UserDetectionOrder : int32_t { Appearance = 0, Distance = 1, LeftToRight = 2 };

class KinectUserManager : public Component {
 public:
  using KinectUserEvent = Event<uint64_t, int>;

  // What the user manager asks of the tracking manager, which implements it.
  class Host {
   public:
    virtual ~Host() = default;
    // World position of the user's body; zero for an id without a tracked body.
    virtual Vector3 GetUserPosition(uint64_t userId) const = 0;
    virtual float GetEngineTime() const = 0;
    virtual float GetRealTimeSinceStartup() const = 0;
    // Scale of the body sensor's space (the primary body sensor, or sensor 0 without one).
    virtual Vector3 GetBodySensorSpaceScale() const = 0;
  };

  KinectUserEvent OnUserAdded;    // (user id, slot) after a user was added
  KinectUserEvent OnUserRemoved;  // (user id, slot) after a user was removed
  Host* kinectManager = nullptr;  // set by the tracking manager that takes this user manager

  std::unique_ptr<Component> Clone() const override;

  // The slot the body was added in, or -1 (already a user, pose not yet made, no free slot).
  virtual int CalibrateUser(uint64_t userId, int bodyIndex, std::vector<KinectInterop::BodyData>& alTrackedBodies,
                            UserDetectionOrder userDetectionOrder, GestureType playerCalibrationPose,
                            KinectGestureManager* gestureManager);
  // The slot the user had, or -1 when the id held none (its bookkeeping is removed anyway).
  virtual int RemoveUser(uint64_t userId, UserDetectionOrder userDetectionOrder);
  // Bubble-sorts the occupied slots by their ordering key.
  virtual void RearrangeUserIndices(UserDetectionOrder userDetectionOrder);
  // The slot for a new user, with room made for it; -1 when there is none.
  virtual int GetEmptyUserSlot(uint64_t userId, int bodyIndex, std::vector<KinectInterop::BodyData>& alTrackedBodies,
                               UserDetectionOrder userDetectionOrder);
  // Empties a slot and, for the sorted orders, closes the gap.
  virtual void FreeEmptyUserSlot(int uidIndex, UserDetectionOrder userDetectionOrder);
  // True once the body has made the calibration pose; a pose of None is always made.
  virtual bool CheckForCalibrationPose(uint64_t UserId, int bodyIndex, GestureType calibrationGesture,
                                       KinectGestureManager* gestureManager,
                                       std::vector<KinectInterop::BodyData>& alTrackedBodies);

  void FireOnUserAdded(uint64_t userId, int userIndex) { OnUserAdded.Invoke(userId, userIndex); }
  void FireOnUserRemoved(uint64_t userId, int userIndex) { OnUserRemoved.Invoke(userId, userIndex); }

  // ---- Users ----
  // User ids in order of addition.
  const std::vector<uint64_t>& GetUserIds() const { return alUserIds; }
  bool HasUser(uint64_t userId) const { return dictUserIdToIndex.count(userId) > 0; }
  // Index of the user's body in the tracking manager's body list; -1 for an id that is no user.
  int GetUserBodyIndex(uint64_t userId) const;
  // The body indices of all users, in the order of their ids.
  std::vector<int> GetUserBodyIndices() const;
  // Moves a user to another body index; true when the index of a user that had one changed.
  bool SetUserBodyIndex(uint64_t userId, int bodyIndex);
  // The id in the slot; 0 for an empty slot or one outside the slots.
  uint64_t GetUserIdInSlot(int slot) const;
  // The slot holding the id; -1 when none does (always for id 0).
  int GetUserSlot(uint64_t userId) const;
  uint64_t GetPrimaryUserId() const { return liPrimaryUserId; }
  void SetPrimaryUserId(uint64_t userId) { liPrimaryUserId = userId; }
  // Engine time at which a body with the id was last accepted; 0 when never.
  float GetUserLastSeen(uint64_t userId) const;
  void SetUserLastSeen(uint64_t userId, float engineTime) { dictUserIdToTime[userId] = engineTime; }
  // Calibration-pose progress of a body id; null when it has none.
  const GestureData* GetCalibrationProgress(uint64_t userId) const;

 private:
  Vector3 SlotPosition(int slot) const;

  std::vector<uint64_t> alUserIds;                // in order of addition
  std::map<uint64_t, int32_t> dictUserIdToIndex;  // user id -> index of its body in the manager's list
  std::array<uint64_t, KinectInterop::Constants::MaxBodyCount> aUserIndexIds{};  // slots, 0 = empty
  std::map<uint64_t, float> dictUserIdToTime;     // engine time when the body was last accepted
  uint64_t liPrimaryUserId = 0;
  std::map<uint64_t, GestureData> playerCalibrationData;
};

}  // namespace orvane
