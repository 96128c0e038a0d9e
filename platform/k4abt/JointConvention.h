#pragma once
// The tracker's orientation convention as the body tracking worker reads it: the worker turns a
// tracker orientation q into a normal rotation n = Inverse(C') * q * Turn[j] * Base[j] (C' the
// depth camera's rotation in the world with its roll un-flipped, Turn and Base per joint), so
// that a body in T-pose facing a level sensor has identity normal rotations. These helpers
// state that convention in both directions over the tracker's joint order.
#include "math/Quaternion.h"
#include "platform/k4abt/K4ABTTypes.h"

namespace orvane::k4abt {

// Turn[j] * Base[j] of a tracker joint: the joint's frame in the T-pose facing the sensor.
Quaternion JointRestFrame(int trackerJoint);
// Tracker orientation of a joint whose world rotation against the T-pose is `normalRotation`,
// seen by a depth camera with world rotation `depthCameraRotation`.
QuaternionWxyz TrackerOrientation(int trackerJoint, const Quaternion& normalRotation,
                                  const Quaternion& depthCameraRotation);
// The inverse: the normal rotation the worker derives from a tracker orientation.
Quaternion NormalRotation(int trackerJoint, const QuaternionWxyz& orientation, const Quaternion& depthCameraRotation);

inline Quaternion ToQuaternion(const QuaternionWxyz& q) { return {q.x, q.y, q.z, q.w}; }
inline QuaternionWxyz ToWxyz(const Quaternion& q) { return {q.w, q.x, q.y, q.z}; }

}  // namespace orvane::k4abt
