/*
 * Turns the skeletons of one body tracker frame into body records, in metres and world space.
 * ConvertBodies runs each readable body through ConvertSkeleton, which fills states, positions and
 * orientations, and then through the steps of a BodySteps object, whose defaults are the Calc
 * functions here. The steps work in place on one record, and fields that a step skips keep what
 * the record held before. Two index orders meet: skeletons are in the tracker's joint order, while
 * body.joint and the rotation tables are indexed by JointType.
 */
#include "kinect/sensors/BodyTrackingConversion.h"

#include "kinect/KinectInterop.h"

namespace orvane::BodyTracking {

using KinectInterop::BodyData;
using KinectInterop::HandState;
using KinectInterop::JointData;
using KinectInterop::JointType;
using KinectInterop::TrackingState;

// The position in this list is the tracker's joint index, so the order is part of the conversion.
// ConvertSkeleton relies on Pelvis coming first and on each elbow coming before the wrist, hand,
// hand tip and thumb of its arm.
const std::array<JointType, kSdkJointCount> BtJoint2JointType = {
    JointType::Pelvis,       JointType::SpineNaval,    JointType::SpineChest,   JointType::Neck,
    JointType::ClavicleLeft, JointType::ShoulderLeft,  JointType::ElbowLeft,    JointType::WristLeft,
    JointType::HandLeft,     JointType::HandtipLeft,   JointType::ThumbLeft,    JointType::ClavicleRight,
    JointType::ShoulderRight, JointType::ElbowRight,   JointType::WristRight,   JointType::HandRight,
    JointType::HandtipRight, JointType::ThumbRight,    JointType::HipLeft,      JointType::KneeLeft,
    JointType::AnkleLeft,    JointType::FootLeft,      JointType::HipRight,     JointType::KneeRight,
    JointType::AnkleRight,   JointType::FootRight,     JointType::Head,         JointType::Nose,
    JointType::EyeLeft,      JointType::EarLeft,       JointType::EyeRight,     JointType::EarRight};

// The states do not rise with the numbers: 0 still gives Inferred while 1 gives NotTracked, so a
// cast cannot replace the switch.
TrackingState BtConf2TrackingState(int confidence) {
  switch (confidence) {
    case 0: return TrackingState::Inferred;
    case 2: return TrackingState::Tracked;
    case 3: return TrackingState::HighConf;
    default: return TrackingState::NotTracked;  // 1, and anything the tracker should not send
  }
}

JointType Hand2ElbowJoint(JointType joint) {
  switch (joint) {
    case JointType::WristLeft:
    case JointType::HandLeft:
    case JointType::HandtipLeft:
    case JointType::ThumbLeft: return JointType::ElbowLeft;
    case JointType::WristRight:
    case JointType::HandRight:
    case JointType::HandtipRight:
    case JointType::ThumbRight: return JointType::ElbowRight;
    default: return JointType::Count;
  }
}

namespace {

struct Orients {
  std::array<Quaternion, kSdkJointCount> base;
  std::array<Quaternion, kSdkJointCount> turn;
};

// Built by the lambda on the first call and constant afterwards; C++ runs the initialisation of a
// local static once even when threads race for it. Both tables are indexed by JointType value, not
// by tracker index.
const Orients& OrientTables() {
  static const Orients tables = [] {
    Orients t;
    const Quaternion leftBack = Quaternion::LookRotation(Vector3::left, Vector3::back);
    const Quaternion downBack = Quaternion::LookRotation(Vector3::down, Vector3::back);
    const Quaternion upForward = Quaternion::LookRotation(Vector3::up, Vector3::forward);
    const Quaternion leftForward = Quaternion::LookRotation(Vector3::left, Vector3::forward);
    for (int j = 0; j < kSdkJointCount; ++j) {
      // The lines below override this default by ranges of JointType values: 7 becomes downBack,
      // 12 upForward and 20 leftForward, while 16 matches no range and stays leftBack.
      Quaternion b = leftBack;  // Pelvis .. Head, HipLeft .. FootLeft, Nose .. EarRight
      if (j >= 5 && j <= 9) b = downBack;
      if (j >= 10 && j <= 14) b = upForward;
      if (j >= 19 && j <= 22) b = leftForward;
      if (j == 28 || j == 29) b = downBack;
      if (j == 30 || j == 31) b = upForward;
      t.base[j] = b;
    }
    const auto e = [](float x, float y, float z) { return Quaternion::Euler(x, y, z); };
    const Quaternion spine = e(0, 90, 90), armL = e(180, 0, 180), hand = e(-90, 0, 180), armR = e(0, 180, 0);
    const Quaternion footL = e(90, 0, 0);
    // Entries follow the numeric order of JointType. A missing one would still compile and shift
    // the turns of the joints after it.
    const Quaternion turn[kSdkJointCount] = {
        spine, spine, spine, spine, spine,                 // Pelvis .. Head
        armL, armL, armL, hand, hand,                      // ClavicleLeft .. HandLeft
        armR, armR, armR, hand, hand,                      // ClavicleRight .. HandRight
        spine, spine, spine, footL,                        // HipLeft .. FootLeft
        e(0, 90, -90), e(0, 90, -90), e(0, 90, -90), e(90, 0, 180),  // HipRight .. FootRight
        spine, footL, e(0, -90, -90), footL, spine,        // Nose, EyeLeft, EarLeft, EyeRight, EarRight
        hand, hand, hand, hand};                           // hand tips and thumbs
    for (int j = 0; j < kSdkJointCount; ++j) t.turn[j] = turn[j];
    return t;
  }();
  return tables;
}

bool Valid(JointType j) { return static_cast<int>(j) >= 0 && static_cast<int>(j) < kSdkJointCount; }

}  // namespace

// A joint outside the tables gets identity, so multiplying by the result changes nothing.
Quaternion JointBaseOrient(JointType joint) {
  return Valid(joint) ? OrientTables().base[static_cast<int>(joint)] : Quaternion::identity;
}
Quaternion JointTurnCS(JointType joint) {
  return Valid(joint) ? OrientTables().turn[static_cast<int>(joint)] : Quaternion::identity;
}

void ConvertSkeleton(const SdkSkeleton& skeleton, const FrameConstants& c, BodyData& body) {
  if (body.joint.size() < static_cast<std::size_t>(kSdkJointCount)) body.joint.resize(kSdkJointCount);
  // Millimetres become metres, and the space scale applies to x and y only: x of 1500 at a scale
  // of -1 becomes -1.5, while z of 2000 becomes 2.0 at any scale.
  const float sx = c.spaceScale.x * 0.001f, sy = c.spaceScale.y * 0.001f, sz = 0.001f;
  float pelvisZ = 0.0f;
  for (int k = 0; k < kSdkJointCount; ++k) {
    const SdkJoint& in = skeleton[k];
    const JointType j = BtJoint2JointType[k];
    JointData& joint = body.joint[static_cast<int>(j)];

    TrackingState state = BtConf2TrackingState(in.confidence);
    const JointType elbow = Hand2ElbowJoint(j);
    // A thumb of confidence 1 below an elbow of confidence 2 comes out Inferred; with the elbow at
    // confidence 1 as well it stays NotTracked.
    if (state == TrackingState::NotTracked && elbow != JointType::Count) {
      // Elbows come earlier in the tracker's order: their state of this frame is set.
      state = body.joint[static_cast<int>(elbow)].trackingState != TrackingState::NotTracked ? TrackingState::Inferred
                                                                                              : TrackingState::NotTracked;
    }
    joint.trackingState = state;

    const Vector3 p(in.position[0], in.position[1], in.position[2]);
    // Stays in unscaled camera space, unlike position below, which gets the scale and the sensor
    // pose.
    joint.kinectPos = p * 0.001f;
    float z = p.z * sz;
    // With ignoreZCoordinates the body is flattened to the pelvis's depth before the world
    // transform, so the flat plane faces the camera whatever the sensor's pose. With the pelvis at
    // 2000 and a hand at 1600, both get z 2.0. The pelvis is converted first, so pelvisZ is set
    // when the other joints need it.
    if (j == JointType::Pelvis) {
      pelvisZ = joint.kinectPos.z;
    } else if (c.ignoreZCoordinates) {
      z = pelvisZ;
    }
    joint.position = c.sensorToWorld.MultiplyPoint3x4(Vector3(p.x * sx, p.y * sy, z));
    // The tracker puts w first, so index 0 moves to the last argument.
    const Quaternion q(in.orientation[1], in.orientation[2], in.orientation[3], in.orientation[0]);
    joint.orientation = c.sensorRotation * q;

    if (j == JointType::Pelvis) {
      body.kinectPos = joint.kinectPos;
      body.position = joint.position;
      body.orientation = joint.orientation;
    }
  }
}

namespace {

// Within ConvertBodies this runs before JointOrients, so the angle comes from the rotations the
// record already held, while the tracking states are those of the current frame.
HandState HandStateOf(const BodyData& body, JointType wrist, JointType tip) {
  const JointData& w = body.joint[static_cast<int>(wrist)];
  const JointData& t = body.joint[static_cast<int>(tip)];
  if (w.trackingState == TrackingState::NotTracked || t.trackingState == TrackingState::NotTracked)
    return HandState::NotTracked;
  // An angle of exactly 50 already counts as Closed.
  return Quaternion::Angle(w.normalRotation, t.normalRotation) >= 50.0f ? HandState::Closed : HandState::Open;
}

// Places an untracked hand on the line from elbow to wrist, 0.42 of that distance beyond the
// wrist: an elbow at x 0 and a wrist at x 0.25 put it at 0.25 + 0.105 = 0.355.
void SpecialHand(BodyData& body, JointType elbowType, JointType wristType, JointType handType) {
  const JointData& elbow = body.joint[static_cast<int>(elbowType)];
  const JointData& wrist = body.joint[static_cast<int>(wristType)];
  JointData& hand = body.joint[static_cast<int>(handType)];
  if (hand.trackingState == TrackingState::NotTracked) {
    hand.trackingState = wrist.trackingState;
    hand.kinectPos = wrist.kinectPos + (wrist.kinectPos - elbow.kinectPos) * 0.42f;
    hand.position = wrist.position + (wrist.position - elbow.position) * 0.42f;
    hand.orientation = wrist.orientation;
  } else if (hand.trackingState == TrackingState::Inferred) {
    // A hand of confidence 1 with a usable elbow also ends here: ConvertSkeleton made it Inferred,
    // and it becomes Tracked at the tracker's own position.
    hand.trackingState = TrackingState::Tracked;
  }
}

}  // namespace

void CalcBodyHandStates(BodyData& body) {
  if (body.joint.size() < static_cast<std::size_t>(kSdkJointCount)) return;
  body.leftHandState = HandStateOf(body, JointType::WristLeft, JointType::HandtipLeft);
  body.rightHandState = HandStateOf(body, JointType::WristRight, JointType::HandtipRight);
}

void CalcBodySpecialJoints(BodyData& body) {
  if (body.joint.size() < static_cast<std::size_t>(kSdkJointCount)) return;
  SpecialHand(body, JointType::ElbowLeft, JointType::WristLeft, JointType::HandLeft);
  SpecialHand(body, JointType::ElbowRight, JointType::WristRight, JointType::HandRight);
}

// Joints that are NotTracked keep the rotations of an earlier frame.
void CalcBodyJointOrients(BodyData& body) {
  if (!body.bIsTracked || body.joint.size() < static_cast<std::size_t>(kSdkJointCount)) return;
  const Orients& t = OrientTables();
  for (int j = 0; j < kSdkJointCount; ++j) {
    JointData& joint = body.joint[j];
    if (joint.trackingState == TrackingState::NotTracked) continue;
    // The order of the product matters: the base rotation acts first, then the turn, then the
    // joint's own orientation.
    const Quaternion n = joint.orientation * t.turn[j] * t.base[j];
    joint.normalRotation = n;
    joint.mirroredRotation = KinectInterop::MirrorRotation(n);
  }
}

uint32_t ConvertBodies(const std::vector<SdkBody>& frame, const FrameConstants& constants,
                       std::vector<BodyData>& bodies, BodySteps* steps) {
  BodySteps defaults;
  if (!steps) steps = &defaults;
  const uint32_t count = static_cast<uint32_t>(frame.size());
  while (bodies.size() < count) bodies.emplace_back(kSdkJointCount);
  for (uint32_t i = 0; i < count; ++i) {
    BodyData& body = bodies[i];  // starts from last frame's record at this index
    body.liTrackingID = frame[i].id;
    body.iBodyIndex = static_cast<int32_t>(i);
    if (!frame[i].skeletonRead) {
      // Its place stays (the body-index map counts it), but it is no body at the origin.
      body.bIsTracked = false;
      // Positions and rotations stay as they were, so these states are what marks them as out of
      // date.
      for (JointData& joint : body.joint) joint.trackingState = TrackingState::NotTracked;
      continue;
    }
    // CalcBodyJointOrients returns at once for an untracked body, so the flag has to be set before
    // the steps run.
    body.bIsTracked = true;
    ConvertSkeleton(frame[i].skeleton, constants, body);
    steps->HandStates(body);
    steps->SpecialJoints(body);
    KinectInterop::CalcBodyJointDirs(body);
    // Comes after SpecialJoints so that an extrapolated hand, which has just taken the wrist's
    // orientation, gets its rotations from it.
    steps->JointOrients(body);
    // Entry 0 is the pelvis, which stands for the whole body.
    body.normalRotation = body.joint[0].normalRotation;
    body.mirroredRotation = body.joint[0].mirroredRotation;
  }
  // Entries of `bodies` from this count on are left over from earlier frames and are not cleared,
  // so callers must go by the count.
  return count;
}

}  // namespace orvane::BodyTracking
