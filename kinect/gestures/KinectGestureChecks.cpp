// The state machines of the built-in gestures.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <initializer_list>

#include "kinect/gestures/KinectGestureManager.h"
#include "math/Mathf.h"

namespace orvane {
namespace {

using J = KinectInterop::JointType;

// One evaluation of one record: the frame's joints and the step helpers.
struct Step {
  // Refers to the caller's record. State, timestamp, joint and tags survive there between frames,
  // while Step and Body are rebuilt on every call.
  GestureData& g;
  uint64_t userId;
  float t;
  const KinectGestureManager::JointPositions& pos;
  const KinectGestureManager::JointFlags& tracked;

  const Vector3& P(J j) const { return pos[static_cast<int>(j)]; }
  // P gives a position whether or not the joint is tracked, so checks must ask T before they trust
  // one.
  bool T(J j) const { return tracked[static_cast<int>(j)]; }
  template <typename... Js>
  bool T(J j, Js... more) const {
    return T(j) && T(more...);
  }

  // Seconds since the record's timestamp, which is the start of the gesture or, where a check
  // moves it forward, the last accepted step.
  float Elapsed() const { return t - g.timestamp; }

  void Start(J j) {
    g.joint = static_cast<int>(j);
    // The starting position is kept as the reference from which later frames measure travel.
    g.jointPos = P(j);
    g.timestamp = t;
    g.state = 1;
  }
  void Start(J j, float progress) {
    Start(j);
    g.progress = progress;
  }
  void Cancel() {
    // Back to state 0, from which the gesture can start again. Joint, position and timestamp keep
    // their old values until the next Start.
    g.state = 0;
    g.progress = 0.0f;
    g.cancelled = true;
  }
  void CompleteNow() {
    g.timestamp = t;
    // Replaces the starting position with the finishing one, so nothing may measure travel against
    // jointPos after this.
    g.jointPos = pos[g.joint];
    g.state += 1;
    g.progress = 1.0f;
    g.complete = true;
  }
  void Continue(float progress) {
    // Moving the timestamp renews the time limit in Within, so a gesture lasts as long as good
    // frames keep coming.
    g.timestamp = t;
    g.progress = progress;
  }
  void Hold(bool inPose, float duration) {
    // A single frame out of the pose ends the hold; there is no grace period here.
    if (!inPose) {
      Cancel();
      return;
    }
    // The timestamp stays at the start during the hold, so progress rises evenly: 0.25 s into a 1
    // s hold gives 0.25.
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
    // A body that changes nothing leaves the gesture waiting for the next frame. At exactly
    // `limit` seconds it is already cancelled.
    if (Elapsed() < limit) body();
    else Cancel();
  }
  bool HandIs(J j) const { return g.joint == static_cast<int>(j); }
};

bool InRange(float v, float lo, float hi) { return v >= lo && v <= hi; }

// Signed angle between the reference direction and the hand vector.
float ZoomAngle(const Vector3& reference, const Vector3& d) {
  const float a = Vector3::Angle(reference, d);
  // Vector3::Angle has no sign, so the height difference supplies one. Against (1, 0, 0), a vector
  // (0.5, 0.5, 0) gives +45 and (0.5, -0.5, 0) gives -45.
  const float s = (d.y - reference.y) >= 0.0f ? 1.0f : -1.0f;
  return a * s;
}

// The joints most checks read, and the hand band between the hips and above the shoulders.
struct Body {
  Vector3 handR, handL, elbowR, elbowL, shR, shL, hipR, hipL, pelvis, neck;
  float bandTop = 0.0f, bandBottom = 0.0f;
  bool turned = false;  // hips not left to right: the user stands sideways

  explicit Body(const Step& s)
      : handR(s.P(J::HandRight)),
        handL(s.P(J::HandLeft)),
        elbowR(s.P(J::ElbowRight)),
        elbowL(s.P(J::ElbowLeft)),
        shR(s.P(J::ShoulderRight)),
        shL(s.P(J::ShoulderLeft)),
        hipR(s.P(J::HipRight)),
        hipL(s.P(J::HipLeft)),
        pelvis(s.P(J::Pelvis)),
        neck(s.P(J::Neck)) {
    const float shoulderTop = std::max(shL.y, shR.y);
    const float hipBottom = std::min(hipL.y, hipR.y);
    // The band scales with the user's torso. With shoulders at 1.4 and hips at 0.9 the middle is
    // 1.15, the top 1.15 + 0.5 x 0.6 = 1.45 and the bottom 1.15 - 0.5 x 0.325 = 0.9875.
    const float mid = (shoulderTop + hipBottom) * 0.5f;
    bandTop = mid + (shoulderTop - hipBottom) * 1.2f * 0.5f;
    bandBottom = mid + (shoulderTop - hipBottom) * (-1.3f) * 0.25f;
    // Also protects CheckSidewaysSwipe, which divides by this hip width.
    turned = (hipR.x - hipL.x) <= 0.01f;
  }
  bool InBand(float y) const { return InRange(y, bandBottom, bandTop); }
};

// ---- Held poses: start when the pose holds, complete after holding it for a duration ----

struct HeldPose {
  GestureType gesture;
  // A plain function pointer, so the lambdas in the table must not capture anything. The same test
  // both starts the pose and keeps it alive.
  bool (*inPose)(const Step&, const Body&);
  J startJoint;
  float duration;
};

const HeldPose kHeldPoses[] = {
    {GestureType::RaiseRightHand,
     [](const Step& s, const Body& b) {
       // Measured against the opposite shoulder, with the other hand required below it, so raising
       // both hands does not count. With that shoulder at 1.4, the right hand must be above 1.5
       // and the left below 1.4.
       return s.T(J::HandRight, J::HandLeft, J::ShoulderLeft) && b.handR.y - b.shL.y > 0.1f &&
              b.handL.y - b.shL.y < 0.0f;
     },
     J::HandRight, 1.0f},
    {GestureType::RaiseLeftHand,
     [](const Step& s, const Body& b) {
       return s.T(J::HandLeft, J::HandRight, J::ShoulderRight) && b.handL.y - b.shR.y > 0.1f &&
              b.handR.y - b.shR.y < 0.0f;
     },
     J::HandLeft, 1.0f},
    {GestureType::Psi,
     [](const Step& s, const Body& b) {
       return s.T(J::HandRight, J::ClavicleRight, J::HandLeft, J::ClavicleLeft) &&
              b.handR.y - s.P(J::ClavicleRight).y > 0.1f && b.handL.y - s.P(J::ClavicleLeft).y > 0.1f;
     },
     J::HandRight, 1.0f},
    {GestureType::Tpose,
     [](const Step& s, const Body& b) {
       // Compares heights alone, in two links per arm: elbow within 0.1 of the shoulder, then hand
       // within 0.1 of the elbow. A hand may thus be almost 0.2 off its shoulder.
       return s.T(J::HandRight, J::ElbowRight, J::ShoulderRight, J::HandLeft, J::ElbowLeft, J::ShoulderLeft) &&
              std::fabs(b.elbowR.y - b.shR.y) < 0.1f && std::fabs(b.handR.y - b.elbowR.y) < 0.1f &&
              std::fabs(b.elbowL.y - b.shL.y) < 0.1f && std::fabs(b.handL.y - b.elbowL.y) < 0.1f;
     },
     J::HandRight, 1.0f},
    {GestureType::RaisedRightHorizontalLeftHand,
     [](const Step& s, const Body& b) {
       // The raised hand must be nearly over its shoulder and the other arm level. The squared
       // length above 0.25 means that hand is more than 0.5 m from its shoulder, so a bent arm
       // held close fails.
       return s.T(J::HandRight, J::ShoulderRight, J::HandLeft, J::ShoulderLeft) && b.handR.y - b.shR.y > 0.5f &&
              std::fabs(b.handR.z - b.shR.z) < 0.35f && std::fabs(b.handR.x - b.shR.x) < 0.35f &&
              std::fabs(b.handL.y - b.shL.y) < 0.25f && (b.handL - b.shL).SqrMagnitude() > 0.25f;
     },
     J::HandRight, 1.0f},
    {GestureType::RaisedLeftHorizontalRightHand,
     [](const Step& s, const Body& b) {
       return s.T(J::HandLeft, J::ShoulderLeft, J::HandRight, J::ShoulderRight) && b.handL.y - b.shL.y > 0.5f &&
              std::fabs(b.handL.z - b.shL.z) < 0.35f && std::fabs(b.handL.x - b.shL.x) < 0.35f &&
              std::fabs(b.handR.y - b.shR.y) < 0.25f && (b.handR - b.shR).SqrMagnitude() > 0.25f;
     },
     J::HandLeft, 1.0f},
    {GestureType::TouchRightElbow,
     [](const Step& s, const Body& b) {
       // The fingertip of the opposite hand does the touching, and that fingertip is the joint
       // recorded for the gesture.
       return s.T(J::HandtipLeft, J::ElbowRight) && Vector3::Distance(s.P(J::HandtipLeft), b.elbowR) <= 0.12f;
     },
     J::HandtipLeft, 1.5f},
    {GestureType::TouchLeftElbow,
     [](const Step& s, const Body& b) {
       return s.T(J::HandtipRight, J::ElbowLeft) && Vector3::Distance(s.P(J::HandtipRight), b.elbowL) <= 0.12f;
     },
     J::HandtipRight, 1.5f},
};

void CheckHeldPose(Step& s, const Body& b) {
  for (const HeldPose& p : kHeldPoses) {
    if (p.gesture != s.g.gesture) continue;
    const bool inPose = p.inPose(s, b);
    // After completion the state is 2 and neither branch applies, so the record stays put until it
    // is reset elsewhere.
    if (s.g.state == 0) {
      if (inPose) s.Start(p.startJoint);
    } else if (s.g.state == 1) {
      s.Hold(inPose, p.duration);
    }
    return;
  }
}

// ---- Hand gestures ----

// One hand low and out to its side, held for a second.
void CheckStop(Step& s, const Body& b) {
  // x grows towards the user's right, hence +0.4 here and -0.4 for the left hand.
  const bool right = s.T(J::HandRight, J::HipRight) && b.handR.y - b.hipR.y < 0.2f && b.handR.x - b.hipR.x >= 0.4f;
  const bool left = s.T(J::HandLeft, J::HipLeft) && b.handL.y - b.hipL.y < 0.2f && b.handL.x - b.hipL.x <= -0.4f;
  if (s.g.state == 0) {
    if (right) s.Start(J::HandRight);
    else if (left) s.Start(J::HandLeft);
  } else if (s.g.state == 1) {
    // The hand that started must finish; changing hands halfway cancels the hold.
    s.Hold(s.HandIs(J::HandRight) ? right : left, 1.0f);
  }
}

// A raised hand out, in and out again past its elbow.
void CheckWave(Step& s, const Body& b) {
  GestureData& g = s.g;
  const bool rightUp = s.T(J::HandRight, J::ElbowRight) && b.handR.y - b.elbowR.y > 0.1f;
  const bool leftUp = s.T(J::HandLeft, J::ElbowLeft) && b.handL.y - b.elbowL.y > 0.1f;
  // The gap between -0.05 and 0.05 counts as neither side, so a hand trembling over its elbow is
  // no wave: it has to travel more than 0.1 m from out to in.
  const bool rightOut = b.handR.x - b.elbowR.x > 0.05f, rightIn = b.handR.x - b.elbowR.x < -0.05f;
  const bool leftOut = b.handL.x - b.elbowL.x < -0.05f, leftIn = b.handL.x - b.elbowL.x > 0.05f;
  // Meaningful from state 1 on, once Start has recorded the hand.
  const bool isRight = s.HandIs(J::HandRight);
  switch (g.state) {
    case 0:
      if (rightUp && rightOut) s.Start(J::HandRight, 0.3f);
      else if (leftUp && leftOut) s.Start(J::HandLeft, 0.3f);
      break;
    case 1:
      s.Within(1.5f, [&] {
        if (isRight ? (rightUp && rightIn) : (leftUp && leftIn)) {
          // Restarting the clock gives each half of the wave its own 1.5 seconds.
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
}

// SwipeLeft: the right hand crosses from its hip past the left hip within a second, in the
// hand band; SwipeRight mirrors it with the left hand.
void CheckSidewaysSwipe(Step& s, const Body& b) {
  GestureData& g = s.g;
  const bool toLeft = g.gesture == GestureType::SwipeLeft;
  const J handJ = toLeft ? J::HandRight : J::HandLeft;
  const Vector3& hand = toLeft ? b.handR : b.handL;
  const bool trackedAll = s.T(handJ, J::ShoulderLeft, J::ShoulderRight, J::HipLeft, J::HipRight);
  if (g.state == 0) {
    // The hand must begin at or beyond its own hip, so that a full crossing is seen.
    const bool atStart = toLeft ? hand.x >= b.hipR.x : hand.x <= b.hipL.x;
    if (trackedAll && b.InBand(hand.y) && atStart) s.Start(handJ, 0.1f);
  } else if (g.state == 1) {
    // The clock is not renewed along the way: the whole crossing has one second from the start.
    if (s.Elapsed() <= 1.0f) {
      const bool across = toLeft ? hand.x <= b.hipL.x : hand.x >= b.hipR.x;
      const bool moving = toLeft ? hand.x <= b.hipR.x : hand.x >= b.hipL.x;
      if (trackedAll && b.InBand(hand.y) && across) {
        s.CompleteNow();
      } else if (moving) {
        const float travelled = toLeft ? b.hipR.x - hand.x : hand.x - b.hipL.x;
        // Share of the hip width covered so far: with hips at x -0.15 and 0.15, a right hand at 0
        // has travelled 0.15 / 0.3 = 0.5. A sideways user reports 0, as the width is then close to
        // zero or negative.
        g.progress = b.turned ? 0.0f : travelled / (b.hipR.x - b.hipL.x);
      }
    } else {
      s.Cancel();
    }
  }
}

// A hand from between the other elbow and shoulder up to the shoulder, without moving sideways.
void CheckSwipeUp(Step& s, const Body& b) {
  GestureData& g = s.g;
  if (g.state == 0) {
    // Heights are taken from the opposite arm. With that shoulder at 1.4 and elbow at 1.1, a hand
    // at 1.2 starts the swipe and completes it above 1.35.
    if (s.T(J::HandRight, J::ShoulderLeft, J::ElbowLeft) && b.handR.y - b.shL.y < 0.0f &&
        b.handR.y - b.elbowL.y > 0.0f) {
      s.Start(J::HandRight, 0.5f);
    } else if (s.T(J::HandLeft, J::ShoulderRight, J::ElbowRight) && b.handL.y - b.shR.y < 0.0f &&
               b.handL.y - b.elbowR.y > 0.0f) {
      s.Start(J::HandLeft, 0.5f);
    }
  } else if (g.state == 1) {
    s.Within(1.5f, [&] {
      const bool done = s.HandIs(J::HandRight)
                            ? s.T(J::HandRight, J::ShoulderLeft) && b.handR.y - b.shL.y > -0.05f &&
                                  std::fabs(b.handR.x - g.jointPos.x) <= 0.15f
                            : s.T(J::HandLeft, J::ShoulderRight) && b.handL.y - b.shR.y > -0.05f &&
                                  std::fabs(b.handL.x - g.jointPos.x) <= 0.15f;
      if (done) s.CompleteNow();
    });
  }
}

// A hand from shoulder height down below the other elbow, without moving sideways.
void CheckSwipeDown(Step& s, const Body& b) {
  GestureData& g = s.g;
  if (g.state == 0) {
    // The right hand is tried first, so it wins when both are at shoulder height.
    if (s.T(J::HandRight, J::ShoulderLeft) && b.handR.y - b.shL.y >= -0.05f) s.Start(J::HandRight, 0.5f);
    else if (s.T(J::HandLeft, J::ShoulderRight) && b.handL.y - b.shR.y >= -0.05f) s.Start(J::HandLeft, 0.5f);
  } else if (g.state == 1) {
    s.Within(1.5f, [&] {
      // A hand resting at shoulder height does not renew the clock; it must pass the opposite
      // elbow within 1.5 seconds of the start and stay within 0.15 m of its starting x.
      const bool done = s.HandIs(J::HandRight)
                            ? s.T(J::HandRight, J::ElbowLeft) && b.handR.y - b.elbowL.y < 0.0f &&
                                  std::fabs(b.handR.x - g.jointPos.x) <= 0.15f
                            : s.T(J::HandLeft, J::ElbowRight) && b.handL.y - b.elbowR.y < 0.0f &&
                                  std::fabs(b.handL.x - g.jointPos.x) <= 0.15f;
      if (done) s.CompleteNow();
    });
  }
}

// Both hands in the band: ZoomIn starts with them close, ZoomOut far apart, Wheel in between;
// the distance gives the zoom factor, the angle of the hand vector the wheel angle.
void CheckZoomOrWheel(Step& s, const Body& b) {
  GestureData& g = s.g;
  const bool ok = s.T(J::HandLeft, J::HandRight, J::ShoulderLeft, J::ShoulderRight, J::HipLeft, J::HipRight) &&
                  b.InBand(b.handR.y) && b.InBand(b.handL.y);
  const Vector3 d = b.handR - b.handL;
  const float dist = d.Magnitude();
  auto zoomFactor = [&](float base) {
    // A zero tag, or a record belonging to another user, falls back to a base distance of 0.5 m.
    if (g.tagFloat == 0.0f || g.userId != s.userId) g.tagFloat = 0.5f;
    // ZoomOut divides by the starting distance: from 0.8 down to 0.4 gives 0.5. ZoomIn uses the
    // 0.5 m base and adds 1, so hands 0.25 apart give 1.5.
    g.screenPos.z = dist / g.tagFloat + base;
  };
  if (g.state == 0) {
    bool start = false;
    // The three distance ranges do not overlap, so at a given distance one of the three gestures
    // at most can start.
    if (g.gesture == GestureType::ZoomIn) start = ok && dist < 0.3f;
    else if (g.gesture == GestureType::ZoomOut) start = ok && dist >= 0.7f;
    else start = ok && dist >= 0.3f && dist < 0.7f;
    if (start) {
      s.Start(J::HandRight, 0.3f);
      // Level hands are the zero direction for the angle measured in later frames.
      g.tagVector = Vector3::right;
      // Zero makes zoomFactor pick its default base for ZoomIn; the others remember the starting
      // distance.
      g.tagFloat = g.gesture == GestureType::ZoomIn ? 0.0f : dist;
    }
  } else if (g.state == 1) {
    const float angle = ZoomAngle(g.tagVector, d);
    if (g.gesture == GestureType::ZoomIn) {
      s.Within(1.0f, [&] {
        // A frame that fails this test changes nothing; the zoom ends after a full second without
        // a good one. Tilting the hands 20 degrees or more counts as failing, which keeps zooming
        // apart from turning.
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
        // Compares with the last accepted distance, updated below, so the hands may drift slowly
        // but not jump by 0.1 m between accepted frames. Turning is not limited here, as the angle
        // is the result.
        if (ok && dist >= 0.3f && dist < 0.7f && std::fabs(dist - g.tagFloat) < 0.1f) {
          g.timestamp = s.t;
          g.screenPos.z = angle;
          g.tagFloat = dist;
          g.progress = 0.7f;
        }
      });
    }
  }
}

// A hand pushed forward (Push) or pulled back (Pull) in front of its shoulder.
void CheckPushOrPull(Step& s, const Body& b) {
  GestureData& g = s.g;
  const bool push = g.gesture == GestureType::Push;
  // Smaller z is further forward, so the hand must begin ahead of the opposite elbow. Pull asks
  // for more, 0.3 instead of 0.2, since the hand then has to come back.
  const float startDepth = push ? -0.2f : -0.3f;
  const bool rightJoints = s.T(J::HandRight, J::ElbowLeft, J::ShoulderRight);
  const bool leftJoints = s.T(J::HandLeft, J::ElbowRight, J::ShoulderLeft);
  const bool rightHeight = b.handR.y - b.elbowL.y > -0.1f;
  const bool leftHeight = b.handL.y - b.elbowR.y > -0.1f;
  if (g.state == 0) {
    if (rightJoints && rightHeight && std::fabs(b.handR.x - b.shR.x) < 0.2f && b.handR.z - b.elbowL.z < startDepth) {
      s.Start(J::HandRight, 0.5f);
    } else if (leftJoints && leftHeight && std::fabs(b.handL.x - b.shL.x) < 0.2f &&
               b.handL.z - b.elbowR.z < startDepth) {
      s.Start(J::HandLeft, 0.5f);
    }
  } else if (g.state == 1) {
    s.Within(1.5f, [&] {
      const bool right = s.HandIs(J::HandRight);
      const Vector3& hand = right ? b.handR : b.handL;
      const bool joints = right ? rightJoints : leftJoints;
      const bool height = right ? rightHeight : leftHeight;
      const float dz = hand.z - g.jointPos.z;
      // Travel is measured from the starting hand position: a push begun at z 1.8 completes below
      // 1.6, a pull begun at 1.6 completes above 1.85.
      if (joints && height && std::fabs(hand.x - g.jointPos.x) < 0.2f && (push ? dz < -0.2f : dz > 0.25f)) {
        s.CompleteNow();
      }
    });
  }
}

// ---- Body gestures ----

// The pelvis rises (Jump) or sinks (Squat) by 0.15 m without moving sideways.
void CheckJumpOrSquat(Step& s, const Body& b) {
  GestureData& g = s.g;
  const bool jump = g.gesture == GestureType::Jump;
  if (g.state == 0) {
    // These are absolute heights, not relative to the user's size. They choose a plausible
    // starting stance; the movement itself is judged relative to it in state 1.
    if (s.T(J::Pelvis) && (jump ? (b.pelvis.y > 0.6f && b.pelvis.y < 1.2f) : b.pelvis.y <= 0.7f)) {
      s.Start(J::Pelvis, 0.5f);
    }
  } else if (g.state == 1) {
    s.Within(1.5f, [&] {
      const float dy = b.pelvis.y - g.jointPos.y;
      // A jump begun with the pelvis at 0.9 completes above 1.05, a squat begun at 0.65 completes
      // below 0.5. The clock runs from the start, so standing still for 1.5 seconds cancels.
      if (s.T(J::Pelvis) && (jump ? dy > 0.15f : dy < -0.15f) && std::fabs(b.pelvis.x - g.jointPos.x) < 0.2f) {
        s.CompleteNow();
      }
    });
  }
}

// ShoulderLeftFront: the right shoulder comes forward of the left one; ShoulderRightFront
// mirrors it.
void CheckShoulderFront(Step& s, const Body& b) {
  const bool leftFront = s.g.gesture == GestureType::ShoulderLeftFront;
  // The shoulder that moves is the one opposite to the gesture's name.
  const J moving = leftFront ? J::ShoulderRight : J::ShoulderLeft;
  const Vector3& mover = leftFront ? b.shR : b.shL;
  const Vector3& other = leftFront ? b.shL : b.shR;
  const Vector3& hip = leftFront ? b.hipL : b.hipR;
  const bool joints = s.T(J::ShoulderLeft, J::ShoulderRight, leftFront ? J::HipLeft : J::HipRight);
  if (s.g.state == 0) {
    // Starts before the turn is made: the mover may be at most 0.15 m ahead of the other shoulder,
    // while completion needs more than 0.2, so an already turned user does not trigger it.
    if (joints && mover.z - hip.z < 0.0f && mover.z - other.z > -0.15f) s.Start(moving, 0.5f);
  } else if (s.g.state == 1) {
    s.Within(1.5f, [&] {
      if (s.T(J::ShoulderLeft, J::ShoulderRight) && mover.z - other.z < -0.2f) s.CompleteNow();
    });
  }
}

// The upper body leans to a side, forward or back; the lean angle is reported while it lasts.
void CheckLean(Step& s, const Body& b) {
  GestureData& g = s.g;
  bool startCond = false, holdCond = false;
  J startJoint = J::Neck;
  switch (g.gesture) {
    case GestureType::LeanLeft:
      // For side leans one condition both starts and holds: the shoulder has crossed to the other
      // side of the hip below it.
      startCond = holdCond = s.T(J::ShoulderRight, J::HipRight, J::Neck) && b.shR.x - b.hipR.x < 0.0f;
      startJoint = J::ShoulderRight;
      break;
    case GestureType::LeanRight:
      startCond = holdCond = s.T(J::ShoulderLeft, J::HipLeft, J::Neck) && b.shL.x - b.hipL.x > 0.0f;
      startJoint = J::ShoulderLeft;
      break;
    case GestureType::LeanForward:
      startCond = s.T(J::Neck, J::Pelvis) && b.neck.z - b.pelvis.z < -0.1f;
      // Holding is measured from the left hip where starting used the pelvis, so both joints
      // matter for a forward or backward lean.
      holdCond = s.T(J::Neck, J::HipLeft) && b.neck.z - b.hipL.z < -0.1f;
      break;
    default:
      startCond = s.T(J::Neck, J::Pelvis) && b.neck.z - b.pelvis.z > 0.1f;
      holdCond = s.T(J::Neck, J::HipLeft) && b.neck.z - b.hipL.z > 0.1f;
      break;
  }
  if (g.state == 0) {
    if (startCond) s.Start(startJoint, 0.3f);
  } else if (g.state == 1) {
    s.Within(0.5f, [&] {
      if (holdCond) {
        // Angle of the spine from upright, in degrees and without a direction: a neck 0.5 above
        // and 0.5 ahead of the pelvis gives 45. The gesture type tells which way.
        g.screenPos.z = Vector3::Angle(Vector3::up, b.neck - b.pelvis);
        // Renews the half second, so the lean stays in state 1 while it lasts and is cancelled
        // soon after it ends; it never completes.
        s.Continue(0.7f);
      }
    });
  }
}

// An ankle kicked 0.4 m forward of the other one.
void CheckKick(Step& s, const Body&) {
  const bool left = s.g.gesture == GestureType::KickLeft;
  const J ankleJ = left ? J::AnkleLeft : J::AnkleRight;
  const J otherJ = left ? J::AnkleRight : J::AnkleLeft;
  const J hipJ = left ? J::HipLeft : J::HipRight;
  const Vector3 ankle = s.P(ankleJ), other = s.P(otherJ), hip = s.P(hipJ);
  if (s.g.state == 0) {
    // The foot must be ahead of its own hip but not yet 0.2 m ahead of the other ankle, so a leg
    // already stretched forward does not start a kick.
    if (s.T(ankleJ, otherJ, hipJ) && ankle.z - hip.z < 0.0f && ankle.z - other.z > -0.2f) s.Start(ankleJ, 0.5f);
  } else if (s.g.state == 1) {
    s.Within(1.5f, [&] {
      // The hip is no longer needed here, so losing it during the kick does no harm.
      if (s.T(ankleJ, otherJ) && ankle.z - other.z < -0.4f) s.CompleteNow();
    });
  }
}

// The knees take turns being higher, each turn within a second; never completes.
void CheckRun(Step& s, const Body&) {
  GestureData& g = s.g;
  const bool knees = s.T(J::KneeLeft, J::KneeRight);
  const float kl = s.P(J::KneeLeft).y, kr = s.P(J::KneeRight).y;
  switch (g.state) {
    case 0:
      // Running is recognised from the left knee up first; a user who starts with the right is
      // picked up one step later.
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
          // Returning to state 1 closes the loop: the states alternate for as long as each knee
          // change comes within a second, and the first late one cancels.
          g.state = 1;
        }
      });
      break;
  }
}

// ---- The families of the built-in gestures ----

using Check = void (*)(Step&, const Body&);

struct GestureFamily {
  Check check;
  // The backing arrays live as long as kFamilies because the lists are initialised in place; a row
  // built from a temporary list elsewhere would be left dangling.
  std::initializer_list<GestureType> members;
};

using G = GestureType;
// Adding a built-in gesture means listing it here, or CheckOf returns null and it is silently
// ignored. If it were listed twice, the later row would win.
const GestureFamily kFamilies[] = {
    {CheckHeldPose,
     {G::RaiseRightHand, G::RaiseLeftHand, G::Psi, G::Tpose, G::RaisedRightHorizontalLeftHand,
      G::RaisedLeftHorizontalRightHand, G::TouchRightElbow, G::TouchLeftElbow}},
    {CheckStop, {G::Stop}},
    {CheckWave, {G::Wave}},
    {CheckSidewaysSwipe, {G::SwipeLeft, G::SwipeRight}},
    {CheckSwipeUp, {G::SwipeUp}},
    {CheckSwipeDown, {G::SwipeDown}},
    {CheckZoomOrWheel, {G::ZoomIn, G::ZoomOut, G::Wheel}},
    {CheckPushOrPull, {G::Push, G::Pull}},
    {CheckJumpOrSquat, {G::Jump, G::Squat}},
    {CheckShoulderFront, {G::ShoulderLeftFront, G::ShoulderRightFront}},
    {CheckLean, {G::LeanLeft, G::LeanRight, G::LeanForward, G::LeanBack}},
    {CheckKick, {G::KickLeft, G::KickRight}},
    {CheckRun, {G::Run}},
};

// Sizes the lookup table, so it must grow with the enum: a family member with a value above it
// would be written past the end of the array.
constexpr int kBuiltInGestures = 30;  // RaiseRightHand (1) .. TouchLeftElbow (30)

// The check of a built-in gesture; null for None and the user gestures.
Check CheckOf(GestureType gesture) {
  // Built once, on the first call, then indexed directly by the enum value; slot 0 stays null.
  static const std::array<Check, kBuiltInGestures + 1> table = [] {
    std::array<Check, kBuiltInGestures + 1> t{};
    for (const GestureFamily& family : kFamilies) {
      for (GestureType member : family.members) t[static_cast<size_t>(member)] = family.check;
    }
    return t;
  }();
  const int i = static_cast<int>(gesture);
  // The range test comes before the indexing, so None, user gestures and negative values never
  // reach the table.
  return i >= 1 && i <= kBuiltInGestures ? table[static_cast<size_t>(i)] : nullptr;
}

}  // namespace

void KinectGestureManager::CheckForGesture(uint64_t userId, GestureData& gestureData, float timestamp,
                                           const JointPositions& jointsPos, const JointFlags& jointsTracked) {
  // A completed record is left untouched until its flag is cleared elsewhere, which is why the
  // checks need no case for the state after completion.
  if (gestureData.complete) return;
  const Check check = CheckOf(gestureData.gesture);
  if (check == nullptr) return;
  Step step{gestureData, userId, timestamp, jointsPos, jointsTracked};
  // Body copies its joints and derives the band without looking at tracking, so the numbers may be
  // meaningless until a check has tested the joints behind them.
  check(step, Body(step));
}

}  // namespace orvane
