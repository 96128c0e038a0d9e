// The state machines of the built-in gestures.
#include <cmath>

#include "kinect/KinectGestureManager.h"
#include "math/Mathf.h"

namespace orvane {
namespace {

using J = KinectInterop::JointType;

// One evaluation of one record: the frame's joints and the step helpers.
struct Step {
  // The record is changed in place and carries the gesture from frame to frame; the Step itself
  // lives for one call.
  GestureData& g;
  float t;
  // Both arrays are indexed by the JointType value.
  const KinectGestureManager::JointPositions& pos;
  const KinectGestureManager::JointFlags& tracked;

  const Vector3& P(J j) const { return pos[static_cast<int>(j)]; }
  bool T(J j) const { return tracked[static_cast<int>(j)]; }
  template <typename... Js>
  bool T(J j, Js... more) const {
    return T(j) && T(more...);
  }

  // Counts from the last step that set the timestamp, not from the start of the gesture, so a time
  // limit applies to each step anew.
  float Elapsed() const { return t - g.timestamp; }

  // Keeps the joint, its position and the time as the baseline that later steps measure movement
  // and time against.
  void Start(J j) {
    g.joint = static_cast<int>(j);
    g.jointPos = P(j);
    g.timestamp = t;
    g.state = 1;
  }
  void Start(J j, float progress) {
    Start(j);
    g.progress = progress;
  }
  // State 0 lets the start condition be tested again on a later call; the joint and its position
  // keep their old values.
  void Cancel() {
    g.state = 0;
    g.progress = 0.0f;
    g.cancelled = true;
  }
  // Needs a joint set by Start, as it indexes the positions with it. Once complete is set,
  // CheckForGesture leaves the record alone.
  void CompleteNow() {
    g.timestamp = t;
    g.jointPos = pos[g.joint];
    g.state += 1;
    g.progress = 1.0f;
    g.complete = true;
  }
  // For gestures that go on as long as their condition is met: the state stays as it is and
  // nothing completes, but the time limit starts over.
  void Continue(float progress) {
    g.timestamp = t;
    g.progress = progress;
  }
  // The timestamp stays at the start while the pose lasts, so progress is the share of the time
  // held: 0.25 s of 1 s gives 0.25. One frame out of the pose, or with a needed joint untracked,
  // cancels.
  void Hold(bool inPose, float duration) {
    if (!inPose) {
      Cancel();
      return;
    }
    g.progress = Mathf::Clamp((t - g.timestamp) / duration, 0.0f, 1.0f);
    if (t - g.timestamp >= duration) {
      g.timestamp = t;
      g.jointPos = pos[g.joint];
      g.state += 1;
      g.complete = true;
    }
  }
  // Runs `body` while the step is within `limit` seconds, cancels afterwards.
  template <typename F>
  void Within(float limit, F body) {
    // A body whose condition fails changes nothing, so unlike in Hold a bad frame is tolerated
    // until the time runs out. Exactly at the limit it cancels.
    if (Elapsed() < limit) body();
    else Cancel();
  }
  bool HandIs(J j) const { return g.joint == static_cast<int>(j); }
};

bool InRange(float v, float lo, float hi) { return v >= lo && v <= hi; }

// Signed angle between the reference direction and the hand vector.
float ZoomAngle(const Vector3& reference, const Vector3& d) {
  // Vector3::Angle has no sign, so the height difference supplies it: against the x axis, a right
  // hand higher than the left gives a positive angle.
  const float a = Vector3::Angle(reference, d);
  const float s = (d.y - reference.y) >= 0.0f ? 1.0f : -1.0f;
  return a * s;
}

}  // namespace

// Moves one record on by one frame. State 0 waits for a start condition, higher states wait for
// the next step or a timeout, and every change is written to gestureData. What a step needs to
// know of earlier frames must therefore be kept in the record.
void KinectGestureManager::CheckForGesture(uint64_t userId, GestureData& gestureData, float timestamp,
                                           const JointPositions& jointsPos, const JointFlags& jointsTracked) {
  if (gestureData.complete) return;
  const int type = static_cast<int>(gestureData.gesture);
  if (type < 1 || type > 30) return;

  Step s{gestureData, timestamp, jointsPos, jointsTracked};
  GestureData& g = gestureData;

  // Positions are copied whether or not their joints are tracked, so the start and completion
  // tests below also ask T().
  const Vector3 handR = s.P(J::HandRight), handL = s.P(J::HandLeft);
  const Vector3 elbowR = s.P(J::ElbowRight), elbowL = s.P(J::ElbowLeft);
  const Vector3 shR = s.P(J::ShoulderRight), shL = s.P(J::ShoulderLeft);
  const Vector3 hipR = s.P(J::HipRight), hipL = s.P(J::HipLeft);
  const Vector3 pelvis = s.P(J::Pelvis), neck = s.P(J::Neck);

  const float shoulderTop = std::max(shL.y, shR.y);
  const float hipBottom = std::min(hipL.y, hipR.y);
  // The band that swiping and zooming hands must be in, scaled to the torso. With shoulders at 1.4
  // and hips at 0.9 the middle is 1.15 and the band runs from 0.9875 to 1.45: from a little above
  // the hips to a little above the shoulders.
  const float mid = (shoulderTop + hipBottom) * 0.5f;
  const float bandTop = mid + (shoulderTop - hipBottom) * 1.2f * 0.5f;
  const float bandBottom = mid + (shoulderTop - hipBottom) * (-1.3f) * 0.25f;
  // Hips this close in x, or in reverse order, would make the divisor of the swipe progress near
  // zero or negative.
  const bool turned = (hipR.x - hipL.x) <= 0.01f;
  auto inBand = [&](float y) { return InRange(y, bandBottom, bandTop); };

  // Pose held for a duration: start when P holds, complete after `duration` seconds of it.
  auto pose = [&](bool inPose, J startJoint, float duration) {
    if (g.state == 0) {
      if (inPose) s.Start(startJoint);
    } else if (g.state == 1) {
      s.Hold(inPose, duration);
    }
  };

  switch (g.gesture) {
    case GestureType::RaiseRightHand: {
      // Both hands are measured against the left shoulder, and the left one must stay below it, so
      // raising both hands does not count.
      const bool p = s.T(J::HandRight, J::HandLeft, J::ShoulderLeft) && handR.y - shL.y > 0.1f && handL.y - shL.y < 0.0f;
      pose(p, J::HandRight, 1.0f);
      break;
    }
    case GestureType::RaiseLeftHand: {
      const bool p = s.T(J::HandLeft, J::HandRight, J::ShoulderRight) && handL.y - shR.y > 0.1f && handR.y - shR.y < 0.0f;
      pose(p, J::HandLeft, 1.0f);
      break;
    }
    case GestureType::Psi: {
      const bool p = s.T(J::HandRight, J::ClavicleRight, J::HandLeft, J::ClavicleLeft) &&
                     handR.y - s.P(J::ClavicleRight).y > 0.1f && handL.y - s.P(J::ClavicleLeft).y > 0.1f;
      pose(p, J::HandRight, 1.0f);
      break;
    }
    case GestureType::Tpose: {
      // Each arm is checked in two links, elbow to shoulder and hand to elbow, so a hand can be
      // almost 0.2 off its shoulder's height.
      const bool p = s.T(J::HandRight, J::ElbowRight, J::ShoulderRight, J::HandLeft, J::ElbowLeft, J::ShoulderLeft) &&
                     std::fabs(elbowR.y - shR.y) < 0.1f && std::fabs(handR.y - elbowR.y) < 0.1f &&
                     std::fabs(elbowL.y - shL.y) < 0.1f && std::fabs(handL.y - elbowL.y) < 0.1f;
      pose(p, J::HandRight, 1.0f);
      break;
    }
    case GestureType::Stop: {
      const bool right = s.T(J::HandRight, J::HipRight) && handR.y - hipR.y < 0.2f && handR.x - hipR.x >= 0.4f;
      const bool left = s.T(J::HandLeft, J::HipLeft) && handL.y - hipL.y < 0.2f && handL.x - hipL.x <= -0.4f;
      if (g.state == 0) {
        if (right) s.Start(J::HandRight);
        else if (left) s.Start(J::HandLeft);
      } else if (g.state == 1) {
        // Only the hand that started is judged: changing hands during the hold cancels. When both
        // qualify at the start, the right one is taken.
        s.Hold(s.HandIs(J::HandRight) ? right : left, 1.0f);
      }
      break;
    }
    case GestureType::Wave: {
      const bool rightUp = s.T(J::HandRight, J::ElbowRight) && handR.y - elbowR.y > 0.1f;
      const bool leftUp = s.T(J::HandLeft, J::ElbowLeft) && handL.y - elbowL.y > 0.1f;
      // Between -0.05 and 0.05 the hand is neither out nor in, so jitter above the elbow does not
      // count as a swing. The left hand's signs are mirrored: out is away from the body for both.
      const bool rightOut = handR.x - elbowR.x > 0.05f, rightIn = handR.x - elbowR.x < -0.05f;
      const bool leftOut = handL.x - elbowL.x < -0.05f, leftIn = handL.x - elbowL.x > 0.05f;
      // Holds a meaning only from state 1 on, after Start has stored the waving hand.
      const bool isRight = s.HandIs(J::HandRight);
      switch (g.state) {
        case 0:
          if (rightUp && rightOut) s.Start(J::HandRight, 0.3f);
          else if (leftUp && leftOut) s.Start(J::HandLeft, 0.3f);
          break;
        case 1:
          // The wave goes out, in and out again. Each swing has its own 1.5 s because the
          // timestamp is renewed here, so the whole may take almost 3 s.
          s.Within(1.5f, [&] {
            if (isRight ? (rightUp && rightIn) : (leftUp && leftIn)) {
              g.timestamp = s.t;
              g.state = 2;
              g.progress = 0.7f;
            }
          });
          break;
        case 2:
          s.Within(1.5f, [&] {
            if (isRight ? (rightUp && rightOut) : (leftUp && leftOut)) s.CompleteNow();
          });
          break;
      }
      break;
    }
    case GestureType::SwipeLeft: {
      const bool trackedAll = s.T(J::HandRight, J::ShoulderLeft, J::ShoulderRight, J::HipLeft, J::HipRight);
      if (g.state == 0) {
        // The right hand starts level with or beyond the right hip and has one second to reach the
        // left hip, inside the band at both ends.
        if (trackedAll && inBand(handR.y) && handR.x >= hipR.x) s.Start(J::HandRight, 0.1f);
      } else if (g.state == 1) {
        if (s.Elapsed() <= 1.0f) {
          if (trackedAll && inBand(handR.y) && handR.x <= hipL.x) {
            s.CompleteNow();
          } else if (handR.x <= hipR.x) {
            // The share of the way between the hips: with hips at 0.15 and -0.15, a hand at 0
            // gives 0.15 / 0.3 = 0.5.
            g.progress = turned ? 0.0f : (hipR.x - handR.x) / (hipR.x - hipL.x);
          }
        } else {
          s.Cancel();
        }
      }
      break;
    }
    case GestureType::SwipeRight: {
      const bool trackedAll = s.T(J::HandLeft, J::ShoulderLeft, J::ShoulderRight, J::HipLeft, J::HipRight);
      if (g.state == 0) {
        // The mirror of SwipeLeft, with the left hand moving from the left hip to the right one.
        if (trackedAll && inBand(handL.y) && handL.x <= hipL.x) s.Start(J::HandLeft, 0.1f);
      } else if (g.state == 1) {
        if (s.Elapsed() <= 1.0f) {
          if (trackedAll && inBand(handL.y) && handL.x >= hipR.x) {
            s.CompleteNow();
          } else if (handL.x >= hipL.x) {
            g.progress = turned ? 0.0f : (handL.x - hipL.x) / (hipR.x - hipL.x);
          }
        } else {
          s.Cancel();
        }
      }
      break;
    }
    case GestureType::SwipeUp: {
      if (g.state == 0) {
        // Heights are taken from the opposite arm: the hand must begin between that side's elbow
        // and shoulder. The right hand is tried first.
        if (s.T(J::HandRight, J::ShoulderLeft, J::ElbowLeft) && handR.y - shL.y < 0.0f && handR.y - elbowL.y > 0.0f) {
          s.Start(J::HandRight, 0.5f);
        } else if (s.T(J::HandLeft, J::ShoulderRight, J::ElbowRight) && handL.y - shR.y < 0.0f &&
                   handL.y - elbowR.y > 0.0f) {
          s.Start(J::HandLeft, 0.5f);
        }
      } else if (g.state == 1) {
        s.Within(1.5f, [&] {
          // The stored start position limits sideways drift to 0.15, so a hand that rises on a
          // slant does not complete; it can still do so if it comes back in time.
          const bool done = s.HandIs(J::HandRight)
                                ? s.T(J::HandRight, J::ShoulderLeft) && handR.y - shL.y > -0.05f &&
                                      std::fabs(handR.x - g.jointPos.x) <= 0.15f
                                : s.T(J::HandLeft, J::ShoulderRight) && handL.y - shR.y > -0.05f &&
                                      std::fabs(handL.x - g.jointPos.x) <= 0.15f;
          if (done) s.CompleteNow();
        });
      }
      break;
    }
    case GestureType::SwipeDown: {
      if (g.state == 0) {
        // The reverse of SwipeUp: from about the opposite shoulder's height down past the opposite
        // elbow, with the same limit on drift.
        if (s.T(J::HandRight, J::ShoulderLeft) && handR.y - shL.y >= -0.05f) s.Start(J::HandRight, 0.5f);
        else if (s.T(J::HandLeft, J::ShoulderRight) && handL.y - shR.y >= -0.05f) s.Start(J::HandLeft, 0.5f);
      } else if (g.state == 1) {
        s.Within(1.5f, [&] {
          const bool done = s.HandIs(J::HandRight)
                                ? s.T(J::HandRight, J::ElbowLeft) && handR.y - elbowL.y < 0.0f &&
                                      std::fabs(handR.x - g.jointPos.x) <= 0.15f
                                : s.T(J::HandLeft, J::ElbowRight) && handL.y - elbowR.y < 0.0f &&
                                      std::fabs(handL.x - g.jointPos.x) <= 0.15f;
          if (done) s.CompleteNow();
        });
      }
      break;
    }
    case GestureType::ZoomIn:
    case GestureType::ZoomOut:
    case GestureType::Wheel: {
      const bool ok = s.T(J::HandLeft, J::HandRight, J::ShoulderLeft, J::ShoulderRight, J::HipLeft, J::HipRight) &&
                      inBand(handR.y) && inBand(handL.y);
      const Vector3 d = handR - handL;
      const float dist = d.Magnitude();
      auto zoomFactor = [&](float base) {
        // ZoomIn starts with tagFloat at 0, which must not be divided by, so 0.5 becomes its
        // reference: hands 0.6 apart give 0.6 / 0.5 + 1 = 2.2. ZoomOut divides by its starting
        // distance: from 0.8 down to 0.4 gives 0.5.
        if (g.tagFloat == 0.0f || g.userId != userId) g.tagFloat = 0.5f;
        g.screenPos.z = dist / g.tagFloat + base;
      };
      if (g.state == 0) {
        bool start = false;
        // The three distance ranges do not overlap, so a single frame can start only one of these
        // gestures.
        if (g.gesture == GestureType::ZoomIn) start = ok && dist < 0.3f;
        else if (g.gesture == GestureType::ZoomOut) start = ok && dist >= 0.7f;
        else start = ok && dist >= 0.3f && dist < 0.7f;
        if (start) {
          s.Start(J::HandRight, 0.3f);
          // The angle is measured from the x axis, so hands at equal height and depth give 0.
          g.tagVector = Vector3::right;
          g.tagFloat = g.gesture == GestureType::ZoomIn ? 0.0f : dist;
        }
      } else if (g.state == 1) {
        const float angle = ZoomAngle(g.tagVector, d);
        if (g.gesture == GestureType::ZoomIn) {
          // Never completes: each fitting frame renews the one second, and the gesture ends by
          // cancelling once none has fitted for that long.
          s.Within(1.0f, [&] {
            if (ok && dist < 1.5f && std::fabs(angle) < 20.0f) {
              zoomFactor(1.0f);
              s.Continue(0.7f);
            }
          });
        } else if (g.gesture == GestureType::ZoomOut) {
          s.Within(1.0f, [&] {
            if (ok && dist >= 0.2f && std::fabs(angle) < 20.0f) {
              zoomFactor(0.0f);
              s.Continue(0.7f);
            }
          });
        } else {
          s.Within(0.5f, [&] {
            // tagFloat is the distance at the last accepted frame, so the hands may drift apart
            // slowly but not jump by 0.1. The result is the signed tilt: a right hand 0.3 to the
            // right of and 0.3 above the left gives 45 degrees.
            if (ok && dist >= 0.3f && dist < 0.7f && std::fabs(dist - g.tagFloat) < 0.1f) {
              g.timestamp = s.t;
              g.screenPos.z = angle;
              g.tagFloat = dist;
              g.progress = 0.7f;
            }
          });
        }
      }
      break;
    }
    case GestureType::Jump:
    case GestureType::Squat: {
      const bool jump = g.gesture == GestureType::Jump;
      if (g.state == 0) {
        // The start heights are absolute, so they depend on where the positions have their zero
        // height.
        if (s.T(J::Pelvis) && (jump ? (pelvis.y > 0.6f && pelvis.y < 1.2f) : pelvis.y <= 0.7f)) {
          s.Start(J::Pelvis, 0.5f);
        }
      } else if (g.state == 1) {
        s.Within(1.5f, [&] {
          const float dy = pelvis.y - g.jointPos.y;
          // Measured from the pelvis height at the start: a jump begun at 0.9 must pass 1.05
          // within 1.5 s, a squat begun at 0.7 must get below 0.55.
          if (s.T(J::Pelvis) && (jump ? dy > 0.15f : dy < -0.15f) && std::fabs(pelvis.x - g.jointPos.x) < 0.2f) {
            s.CompleteNow();
          }
        });
      }
      break;
    }
    case GestureType::Push:
    case GestureType::Pull: {
      const bool push = g.gesture == GestureType::Push;
      // Smaller z is further forward. The hand must already be this far in front of the opposite
      // elbow to start.
      const float startDepth = push ? -0.2f : -0.3f;
      const bool rightJoints = s.T(J::HandRight, J::ElbowLeft, J::ShoulderRight);
      const bool leftJoints = s.T(J::HandLeft, J::ElbowRight, J::ShoulderLeft);
      const bool rightHeight = handR.y - elbowL.y > -0.1f;
      const bool leftHeight = handL.y - elbowR.y > -0.1f;
      if (g.state == 0) {
        if (rightJoints && rightHeight && std::fabs(handR.x - shR.x) < 0.2f && handR.z - elbowL.z < startDepth) {
          s.Start(J::HandRight, 0.5f);
        } else if (leftJoints && leftHeight && std::fabs(handL.x - shL.x) < 0.2f && handL.z - elbowR.z < startDepth) {
          s.Start(J::HandLeft, 0.5f);
        }
      } else if (g.state == 1) {
        s.Within(1.5f, [&] {
          const bool right = s.HandIs(J::HandRight);
          const Vector3& hand = right ? handR : handL;
          const bool joints = right ? rightJoints : leftJoints;
          const bool height = right ? rightHeight : leftHeight;
          const float dz = hand.z - g.jointPos.z;
          // Depth is now compared with the hand's own start: a push begun at z 1.75 completes
          // below 1.55, a pull begun there completes above 2.0.
          if (joints && height && std::fabs(hand.x - g.jointPos.x) < 0.2f && (push ? dz < -0.2f : dz > 0.25f)) {
            s.CompleteNow();
          }
        });
      }
      break;
    }
    case GestureType::ShoulderLeftFront: {
      const bool joints = s.T(J::ShoulderLeft, J::ShoulderRight, J::HipLeft);
      if (g.state == 0) {
        // The right shoulder may be at most just under 0.15 ahead of the left to start and must
        // get more than 0.2 ahead to complete, so a still pose cannot do both.
        if (joints && shR.z - hipL.z < 0.0f && shR.z - shL.z > -0.15f) s.Start(J::ShoulderRight, 0.5f);
      } else if (g.state == 1) {
        s.Within(1.5f, [&] {
          if (s.T(J::ShoulderLeft, J::ShoulderRight) && shR.z - shL.z < -0.2f) s.CompleteNow();
        });
      }
      break;
    }
    case GestureType::ShoulderRightFront: {
      const bool joints = s.T(J::ShoulderLeft, J::ShoulderRight, J::HipRight);
      if (g.state == 0) {
        // The same with the shoulders exchanged and the right hip as reference.
        if (joints && shL.z - hipR.z < 0.0f && shL.z - shR.z > -0.15f) s.Start(J::ShoulderLeft, 0.5f);
      } else if (g.state == 1) {
        s.Within(1.5f, [&] {
          if (s.T(J::ShoulderLeft, J::ShoulderRight) && shL.z - shR.z < -0.2f) s.CompleteNow();
        });
      }
      break;
    }
    case GestureType::LeanLeft:
    case GestureType::LeanRight:
    case GestureType::LeanForward:
    case GestureType::LeanBack: {
      bool startCond = false, holdCond = false;
      J startJoint = J::Neck;
      switch (g.gesture) {
        case GestureType::LeanLeft:
          // A sideways lean uses one test for starting and holding: the shoulder has moved inward
          // past the hip of its own side.
          startCond = holdCond = s.T(J::ShoulderRight, J::HipRight, J::Neck) && shR.x - hipR.x < 0.0f;
          startJoint = J::ShoulderRight;
          break;
        case GestureType::LeanRight:
          startCond = holdCond = s.T(J::ShoulderLeft, J::HipLeft, J::Neck) && shL.x - hipL.x > 0.0f;
          startJoint = J::ShoulderLeft;
          break;
        case GestureType::LeanForward:
          // Starting compares the neck with the pelvis, holding compares it with the left hip, so
          // the two conditions can differ in the same frame.
          startCond = s.T(J::Neck, J::Pelvis) && neck.z - pelvis.z < -0.1f;
          holdCond = s.T(J::Neck, J::HipLeft) && neck.z - hipL.z < -0.1f;
          break;
        default:
          startCond = s.T(J::Neck, J::Pelvis) && neck.z - pelvis.z > 0.1f;
          holdCond = s.T(J::Neck, J::HipLeft) && neck.z - hipL.z > 0.1f;
          break;
      }
      if (g.state == 0) {
        if (startCond) s.Start(startJoint, 0.3f);
      } else if (g.state == 1) {
        s.Within(0.5f, [&] {
          if (holdCond) {
            // The tilt of the line from pelvis to neck, in whatever direction: a neck 0.5 above
            // and 0.1 in front gives about 11 degrees. Like the zooms, a lean never completes and
            // cancels after 0.5 s without a fitting frame.
            g.screenPos.z = Vector3::Angle(Vector3::up, neck - pelvis);
            s.Continue(0.7f);
          }
        });
      }
      break;
    }
    case GestureType::KickLeft:
    case GestureType::KickRight: {
      const bool left = g.gesture == GestureType::KickLeft;
      const J ankleJ = left ? J::AnkleLeft : J::AnkleRight;
      const J otherJ = left ? J::AnkleRight : J::AnkleLeft;
      const J hipJ = left ? J::HipLeft : J::HipRight;
      const Vector3 ankle = s.P(ankleJ), other = s.P(otherJ), hip = s.P(hipJ);
      if (g.state == 0) {
        // The kicking ankle starts in front of its hip but less than 0.2 ahead of the other ankle,
        // and must then get more than 0.4 ahead.
        if (s.T(ankleJ, otherJ, hipJ) && ankle.z - hip.z < 0.0f && ankle.z - other.z > -0.2f) s.Start(ankleJ, 0.5f);
      } else if (g.state == 1) {
        s.Within(1.5f, [&] {
          if (s.T(ankleJ, otherJ) && ankle.z - other.z < -0.4f) s.CompleteNow();
        });
      }
      break;
    }
    case GestureType::Run: {
      const bool knees = s.T(J::KneeLeft, J::KneeRight);
      const float kl = s.P(J::KneeLeft).y, kr = s.P(J::KneeRight).y;
      switch (g.state) {
        case 0:
          // A run is recognised only from a raised left knee; a right knee raised first is
          // ignored.
          if (knees && kl - kr > 0.1f) s.Start(J::KneeLeft, 0.3f);
          break;
        case 1:
          s.Within(1.0f, [&] {
            if (knees && kr - kl > 0.1f) {
              g.timestamp = s.t;
              g.progress = 0.7f;
              g.state = 2;
            }
          });
          break;
        case 2:
          s.Within(1.0f, [&] {
            if (knees && kl - kr > 0.1f) {
              g.timestamp = s.t;
              g.progress = 0.8f;
              // Back to state 1 to wait for the right knee again. The two states alternate without
              // completing, and a second without the other knee rising cancels.
              g.state = 1;
            }
          });
          break;
      }
      break;
    }
    case GestureType::RaisedRightHorizontalLeftHand: {
      // The squared length 0.25 means the level hand is more than 0.5 from its shoulder, which
      // avoids a square root.
      const bool p = s.T(J::HandRight, J::ShoulderRight, J::HandLeft, J::ShoulderLeft) && handR.y - shR.y > 0.5f &&
                     std::fabs(handR.z - shR.z) < 0.35f && std::fabs(handR.x - shR.x) < 0.35f &&
                     std::fabs(handL.y - shL.y) < 0.25f && (handL - shL).SqrMagnitude() > 0.25f;
      pose(p, J::HandRight, 1.0f);
      break;
    }
    case GestureType::RaisedLeftHorizontalRightHand: {
      const bool p = s.T(J::HandLeft, J::ShoulderLeft, J::HandRight, J::ShoulderRight) && handL.y - shL.y > 0.5f &&
                     std::fabs(handL.z - shL.z) < 0.35f && std::fabs(handL.x - shL.x) < 0.35f &&
                     std::fabs(handR.y - shR.y) < 0.25f && (handR - shR).SqrMagnitude() > 0.25f;
      pose(p, J::HandLeft, 1.0f);
      break;
    }
    case GestureType::TouchRightElbow: {
      // The fingertip of the other hand must stay within 0.12 of the elbow for the whole 1.5 s.
      const bool p = s.T(J::HandtipLeft, J::ElbowRight) && Vector3::Distance(s.P(J::HandtipLeft), elbowR) <= 0.12f;
      pose(p, J::HandtipLeft, 1.5f);
      break;
    }
    case GestureType::TouchLeftElbow: {
      const bool p = s.T(J::HandtipRight, J::ElbowLeft) && Vector3::Distance(s.P(J::HandtipRight), elbowL) <= 0.12f;
      pose(p, J::HandtipRight, 1.5f);
      break;
    }
    default:
      break;
  }
}

}  // namespace orvane
