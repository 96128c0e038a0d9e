// The avatar controller's root placement: the user's displacement, offsets, grounding and
// smoothing, or the replayed root position in play mode.
#include <cmath>

#include "components/AvatarController.h"
#include "components/PortraitBackground.h"
#include "engine/Camera.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "kinect/KinectManager.h"
#include "math/Mathf.h"

namespace orvane {

using J = KinectInterop::JointType;

void AvatarController::MoveAvatar(uint64_t userId) {
  KinectManager* manager = Manager();
  if (moveRate == 0.0f || !manager || !manager->IsJointTracked(userId, J::Pelvis)) return;

  if (manager->IsPlayModeEnabled()) {
    // The recorded root as it stands: no offsets, grounding or smoothing.
    const Vector3& p = manager->avatarRootPosition;
    Transform& model = GetTransform();
    if (!fieldParent) {
      model.SetPosition(p);
    } else if (model.Parent() == fieldParent) {
      model.SetLocalPosition(p);
    } else {
      model.SetPosition(fieldParent->TransformPoint(p));
    }
    return;
  }

  Vector3 user;
  if (!UserRootPosition(*manager, userId, user)) return;
  const Camera* camera = posRelativeToCamera.Get();
  Transform& root = RootTransform();

  if (!offsetCalibrated) {
    offsetCalibrated = true;
    offsetPos = {user.x, user.y, mirroredMovement || camera ? user.z : -user.z};
    if (camera) {
      // The user's position is a world point already (the overlay point seen through the
      // camera, the point on the background plane or the tracked position): the root goes
      // there, its hips at the user's height with vertical movement, else at its own height.
      const Vector3 hips = bodyRoot ? bodyRoot->Position() : (bones[0] ? bones[0]->Position() : Vector3::zero);
      const float y = verticalMovement ? user.y - (hips - root.Position()).Magnitude() : root.Position().y;
      bodyRootPosition = {user.x, y, user.z};
      root.SetPosition(bodyRootPosition);
    }
  }

  Vector3 p = bodyRootPosition + Kinect2AvatarPos(user, verticalMovement);
  ApplyBodyOffsets(p);
  if (groundedFeet) ApplyGrounding(p);
  if (smoothFactor != 0.0f) {
    p = Vector3::Lerp(root.Position(), p, smoothFactor * static_cast<float>(Time::FrameDuration()));
  }
  root.SetPosition(p);
}

bool AvatarController::UserRootPosition(KinectManager& manager, uint64_t userId, Vector3& pos) const {
  pos = manager.GetUserPosition(userId);
  if (flipLeftRight) pos.x = -pos.x;
  const Camera* camera = posRelativeToCamera.Get();
  if (camera && posRelOverlayColor) {
    const int sensor = manager.GetPrimaryBodySensorIndex();
    if (backgroundPlane && planeRectSet) {
      const Vector2 o = manager.GetJointPosColorOverlay(userId, J::Pelvis, sensor, planeRect);
      if (o == Vector2::zero) return false;
      pos = {o.x, o.y, backgroundPlane->Position().z - 0.1f};  // just in front of the plane
    } else {
      const CameraView view = camera->View();
      pos = manager.GetJointPosColorOverlay(userId, J::Pelvis, sensor, &view,
                                           PortraitBackground::OverlayRect(view.PixelRect()));
      if (pos == Vector3::zero) return false;
    }
    if (flipLeftRight) pos.x = -pos.x;
  }
  if (camera && posRelInvertedZ) pos.z = -pos.z;
  return true;
}

Vector3 AvatarController::Kinect2AvatarPos(const Vector3& userPos, bool bMoveVertically) const {
  if (offsetNode) return offsetNode->GetTransform().Position();
  const bool towardsUser = mirroredMovement || posRelativeToCamera.Get();
  const Vector3 d{(userPos.x - offsetPos.x) * moveRate, bMoveVertically ? (userPos.y - offsetPos.y) * moveRate : 0.0f,
                  ((towardsUser ? userPos.z : -userPos.z) - offsetPos.z) * moveRate};
  const Quaternion turn =
      mirroredMovement ? Quaternion::AngleAxis(180.0f, Vector3::up) * initialRotation : initialRotation;
  return turn * d;
}

// Indexes bones directly, so setup must have run; UpdateAvatar ensures that. Directions come from
// the pose before this frame's bone turns, and an offset whose bones are missing is dropped.
void AvatarController::ApplyBodyOffsets(Vector3& p) const {
  // Left to right across the shoulders: the upper-arm bones.
  const Transform* left = bones[6];
  const Transform* right = bones[10];
  const Transform* hips = bones[0];
  const Transform* neck = bones[3];
  const bool across = left && right;
  const bool up = hips && neck;
  const Vector3 leftToRight = across ? (right->Position() - left->Position()).Normalized() : Vector3::zero;
  const Vector3 hipsToNeck = up ? (neck->Position() - hips->Position()).Normalized() : Vector3::zero;
  if (horizontalOffset != 0.0f && across) p += leftToRight * horizontalOffset;
  if (verticalOffset != 0.0f && verticalMovement && up) p += hipsToNeck * verticalOffset;
  if (forwardOffset != 0.0f && across && up) {
    p += Vector3::Cross(leftToRight, hipsToNeck).Normalized() * forwardOffset;
  }
}

// Feet near the plane or their initial height refresh the timer. A deviation that lasts
// maxFootDistanceTime is added to a running correction, so a short step does not shift the model.
// With an initial distance of -0.10 and a current one of -0.15 the feet are 0.05 too high, and the
// correction lowers the root by 0.05.
void AvatarController::ApplyGrounding(Vector3& p) {
  const float grounded = p.y + fFootDistance;
  const float d = GetDistanceToGround();  // of the feet in the previous pose
  const float t = static_cast<float>(Time::EngineTime());
  if (std::fabs(d) < 0.01f || std::fabs(d - fFootDistanceInitial) < maxFootDistanceGround) {
    fFootDistanceTime = t;
    p.y = grounded;
  } else if (t - fFootDistanceTime >= maxFootDistanceTime) {
    fFootDistance += d - fFootDistanceInitial;
    // Restarting the timer gives the model time to reach the corrected height before another
    // correction is added.
    fFootDistanceTime = t;
    p.y += fFootDistance;
  } else {
    p.y = grounded;
  }
}

}  // namespace orvane
