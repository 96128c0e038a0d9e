#pragma once
// The simulated device's world: a room (floor at y = 0, a back wall) seen by a sensor at a
// height and downward tilt, and visitors driven by motions. World space is the booth's: metres,
// Y up, the sensor at (0, height, 0) looking along +Z; +X is the sensor's left, so a visitor
// facing the sensor has the left hand at -X.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "math/Quaternion.h"
#include "math/Vector3.h"
#include "platform/k4abt/K4ABTTypes.h"

namespace orvane::sim {

// A body at one moment: per joint (tracker order) the world position and the world rotation
// against the T-pose facing the sensor.
struct BodyPose {
  std::array<Vector3, k4abt::kJointCount> position{};
  std::array<Quaternion, k4abt::kJointCount> rotation{};
};

// Source of a visitor's poses. Poses are relative to the visitor's own place: pelvis at x = z = 0
// facing -Z (towards the sensor); placement and yaw are applied by the scene.
class Motion {
 public:
  virtual ~Motion() = default;
  // The pose at `seconds` since the motion started; false when the visitor has left.
  virtual bool Pose(double seconds, BodyPose& out) const = 0;
};

// Built-in motions: "stand", "tpose", "raise-right-hand", "swipe-left", "walk-in",
// "point-right-hand", "point-left-hand" (null for another name). The pointing motions raise the
// hand in 0.6 s to a point in front of the body (kDefaultPointAt) and hold it there.
std::shared_ptr<const Motion> BuiltInMotion(const std::string& name);
// Where a pointing motion holds the hand: metres from the pelvis in the visitor's own frame,
// x to the visitor's right, y up, z forward (towards the sensor when facing it). The hand goes
// there by a two-bone arm (shoulder and elbow); a point out of reach is reached towards.
inline constexpr float kDefaultPointAt[3] = {0.15f, 0.45f, 0.35f};
std::shared_ptr<const Motion> PointingMotion(bool rightHand, const Vector3& pointAt);
std::vector<std::string> BuiltInMotionNames();
// A motion read from a file of body frame lines, or null with `error` set.
std::shared_ptr<const Motion> LoadMotionFile(const std::string& path, std::string& error);

struct SensorSetup {
  float height = 1.0f;   // depth camera above the floor, metres
  float tiltDeg = 10.0f;  // downward tilt of the device, degrees
  float rollDeg = 0.0f;
  float noiseMm = 1.0f;   // standard deviation of the depth noise at 1 m; it grows with the square of the distance
  bool invalidEdges = true;  // invalid pixels along depth edges, as the device's filter leaves them
  bool invalidCorners = true;  // no depth outside the depth mode's field of view (the image corners)
  bool darkHoles = true;       // dark materials (shoes) return too little light for a depth reading
  // Standard deviation of the device's timing: depth images by that much off their frame's slot,
  // colour images by as much again off their depth image.
  float jitterUs = 200.0f;
  // A tracking camera rides on the depth camera (a second device whose pose stream is simulated).
  bool trackingCamera = false;
};

struct RoomSetup {
  float wallDistance = 3.5f;  // back wall, metres in front of the sensor
};

// What a hand does; the tracker's conversion tells only open from closed, so a lasso (two
// fingers out) reads as closed.
enum class HandPose { Open, Closed, Lasso };

// From `seconds` after the visitor's `from` on, until the next key.
struct HandKey {
  double seconds = 0.0;
  HandPose pose = HandPose::Open;
};

struct VisitorSetup {
  std::string motion = "stand";
  float x = 0.0f, z = 2.0f;  // pelvis on the floor plane
  float yawDeg = 0.0f;       // 0 = facing the sensor
  double from = 0.0, until = 1e9;  // scene seconds
  int id = 0;  // visitors with the same id are one person (default: its place in the list, from 1)
  // Hand poses over time (empty: open); they curl the hand tip against the hand, which the
  // tracker's conversion reads as a closed hand.
  std::vector<HandKey> leftHand, rightHand;
  std::optional<Vector3> pointAt;  // for the pointing motions; none: their default
};

// The hand pose of a key list at `seconds` after the visitor's start.
HandPose HandPoseAt(const std::vector<HandKey>& keys, double seconds);

struct Scene {
  SensorSetup sensor;
  RoomSetup room;
  std::vector<VisitorSetup> visitors;
  // "realtime": frames follow the clock at the frame rate; "step": every capture read is the
  // next frame at once (deterministic runs).
  bool stepClock = false;
  float trackerLatencyMs = 40.0f;
  float trackerNoiseMm = 5.0f;  // the tracker's joint jitter at 2 m (more further away)
  std::string folder;  // where relative motion files are looked for
};

// One visitor doing "walk-in" then "tpose" at 2 m.
Scene DefaultScene();
// A scene from JSON (absent fields keep their defaults); false with `error` on bad input.
bool ParseScene(const std::string& text, Scene& out, std::string& error);
bool LoadScene(const std::string& path, Scene& out, std::string& error);

// A scene with its motions resolved.
class SceneModel {
 public:
  // False with `error` when a motion is unknown or its file cannot be read.
  bool Build(const Scene& scene, std::string& error);
  const Scene& Setup() const { return scene_; }

  struct PlacedBody {
    uint32_t id = 0;
    BodyPose pose;  // world space
  };
  // The visitors present at `seconds`, in the order of the scene's list (one per id).
  std::vector<PlacedBody> BodiesAt(double seconds) const;

 private:
  struct Entry {
    VisitorSetup setup;
    std::shared_ptr<const Motion> motion;
  };
  Scene scene_;
  std::vector<Entry> entries_;
};

}  // namespace orvane::sim
