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
#include "kinect/KinectGestureTypes.h"
#include "kinect/KinectTypes.h"
#include "math/Vector3.h"

namespace orvane {

class KinectGestureManager;
class KinectManager;

enum class UserDetectionOrder : int32_t { Appearance = 0, Distance = 1, LeftToRight = 2 };

class KinectUserManager : public Component {
 public:
  using KinectUserEvent = Event<uint64_t, int>;

  KinectUserEvent OnUserAdded;    // (user id, slot) after a user was added
  KinectUserEvent OnUserRemoved;  // (user id, slot) after a user was removed

  std::vector<uint64_t> alUserIds;               // in order of addition
  std::map<uint64_t, int32_t> dictUserIdToIndex;  // user id -> index of its body in the manager's list
  std::array<uint64_t, KinectInterop::Constants::MaxBodyCount> aUserIndexIds{};  // slots, 0 = empty
  std::map<uint64_t, float> dictUserIdToTime;    // engine time when the body was last accepted
  uint64_t liPrimaryUserId = 0;
  std::map<uint64_t, GestureData> playerCalibrationData;
  KinectManager* kinectManager = nullptr;

  std::unique_ptr<Component> Clone() const override;
  void Start() override;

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

 private:
  KinectManager* Manager();
  Vector3 SlotPosition(int slot);
};

}  // namespace orvane
