/*
 * Turns a JSON scene description into checked settings and then into the posed bodies standing in
 * the room at a given moment. LoadScene reads the text and passes it to ParseScene, which fills a
 * Scene. SceneModel::Build takes that Scene and finds a motion for each visitor, and BodiesAt
 * samples those motions for a time and places the skeletons on the floor. Build must succeed
 * before BodiesAt can show the whole scene. Errors travel as a false result plus a message, and a
 * rejected document leaves the caller's Scene as it was.
 */
#include "platform/sim/SimScene.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <tuple>

#include <nlohmann/json.hpp>

#include "engine/Files.h"
#include "platform/json/JsonMembers.h"

namespace orvane::sim {

// Two entries share id 1 so that they read as one person. Spans include their start and exclude
// their end, so at exactly 3.5 s the walk is over and the T-pose begins, with neither a gap nor an
// overlap. The walk-in motion has finished its turn at 3.0 s, which leaves half a second of
// standing before the pose.
Scene DefaultScene() {
  Scene scene;
  VisitorSetup walk;
  walk.motion = "walk-in";
  walk.until = 3.5;
  walk.id = 1;
  VisitorSetup pose;
  pose.motion = "tpose";
  pose.from = 3.5;
  pose.id = 1;
  scene.visitors = {walk, pose};
  return scene;
}

namespace {

using nlohmann::json;

// A misspelt key would silently keep a default: every key must be one of `known`.
bool KnownKeys(const json& object, std::initializer_list<const char*> known, const std::string& where,
               std::string& error) {
  for (const auto& [key, value] : object.items()) {
    if (std::none_of(known.begin(), known.end(), [&](const char* k) { return key == k; })) {
      std::string names;
      for (const char* k : known) names += std::string(names.empty() ? "" : ", ") + k;
      error = "unknown key \"" + key + "\" in " + where + " (known: " + names + ")";
      return false;
    }
  }
  return true;
}

// Range tests written as "too low or too high" are both false for NaN, so the callers below ask
// this first.
bool Finite(float v) { return std::isfinite(v); }

// Scene files are small; a larger one (or a device, a FIFO) is not a scene.
constexpr std::size_t kMaxSceneBytes = 1u << 20;

using JsonMembers::Read;

// On false, `out` keeps its value; ReadHandKeys relies on the false result to go on and try the
// list form.
bool HandPoseNamed(const json& value, HandPose& out) {
  if (!value.is_string()) return false;
  const std::string& name = value.get_ref<const std::string&>();
  if (name == "open") out = HandPose::Open;
  else if (name == "closed") out = HandPose::Closed;
  else if (name == "lasso") out = HandPose::Lasso;
  else return false;
  return true;
}

// "open", "closed", "lasso", or [[seconds, pose], ...] with increasing seconds.
bool ReadHandKeys(const json& visitor, const char* key, const std::string& where, std::vector<HandKey>& out,
                  std::string& error) {
  const auto it = visitor.find(key);
  // No key leaves the list empty, which HandPoseAt answers with an open hand.
  if (it == visitor.end()) return true;
  const std::string name = where + "." + key;
  const char* const form = " must be \"open\", \"closed\", \"lasso\" or [[seconds, pose], ...] in time order";
  HandKey single;
  if (HandPoseNamed(*it, single.pose)) {
    out = {single};
    return true;
  }
  // The comma stores the message first and then yields false; the parser below reports its errors
  // the same way.
  if (!it->is_array() || it->empty() || it->size() > 1000) return error = name + form, false;
  for (const json& k : *it) {
    HandKey hk;
    if (!k.is_array() || k.size() != 2 || !k[0].is_number() || !HandPoseNamed(k[1], hk.pose))
      return error = name + form, false;
    hk.seconds = k[0].get<double>();
    // Times must rise strictly, because HandPoseAt stops at the first later key. [[1, "closed"],
    // [1, "open"]] is refused.
    if (!std::isfinite(hk.seconds) || (!out.empty() && hk.seconds <= out.back().seconds))
      return error = name + form, false;
    out.push_back(hk);
  }
  return true;
}

// The scene; a member of the wrong type throws JsonError.
bool ParseSceneDocument(const std::string& text, Scene& out, std::string& error) {
  json doc;
  try {
    doc = json::parse(text);
  } catch (const json::exception& e) {
    error = std::string("scene is not JSON: ") + e.what();
    return false;
  }
  if (!doc.is_object()) {
    error = "scene is not a JSON object";
    return false;
  }
  // Everything is gathered in a local scene and copied to `out` at the very end, so a failure
  // halfway leaves no mixture of old and new settings.
  Scene scene;
  if (!KnownKeys(doc, {"sensor", "room", "clock", "tracker", "visitors"}, "the scene", error)) return false;
  if (const auto s = doc.find("sensor"); s != doc.end()) {
    if (!s->is_object()) return error = "sensor is not an object", false;
    if (!KnownKeys(*s, {"height", "tilt", "roll", "noiseMm", "invalidEdges", "invalidCorners", "darkHoles", "jitterUs", "trackingCamera"},
                   "sensor", error))
      return false;
    SensorSetup& ss = scene.sensor;
    Read(*s, "height", ss.height, "sensor");
    Read(*s, "tilt", ss.tiltDeg, "sensor");
    Read(*s, "roll", ss.rollDeg, "sensor");
    Read(*s, "noiseMm", ss.noiseMm, "sensor");
    Read(*s, "invalidEdges", ss.invalidEdges, "sensor");
    Read(*s, "invalidCorners", ss.invalidCorners, "sensor");
    Read(*s, "darkHoles", ss.darkHoles, "sensor");
    Read(*s, "jitterUs", ss.jitterUs, "sensor");
    Read(*s, "trackingCamera", ss.trackingCamera, "sensor");
    if (!Finite(ss.jitterUs) || ss.jitterUs < 0.0f || ss.jitterUs > 5000.0f)
      return error = "sensor.jitterUs out of range", false;
    if (!Finite(ss.height) || ss.height <= 0.05f || ss.height > 10.0f) return error = "sensor.height out of range", false;
    if (!Finite(ss.tiltDeg) || std::fabs(ss.tiltDeg) > 80.0f) return error = "sensor.tilt out of range", false;
    if (!Finite(ss.rollDeg) || std::fabs(ss.rollDeg) > 80.0f) return error = "sensor.roll out of range", false;
    if (!Finite(ss.noiseMm) || ss.noiseMm < 0.0f || ss.noiseMm > 500.0f)
      return error = "sensor.noiseMm out of range", false;
  }
  if (const auto r = doc.find("room"); r != doc.end()) {
    if (!r->is_object()) return error = "room is not an object", false;
    if (!KnownKeys(*r, {"wallDistance"}, "room", error)) return false;
    Read(*r, "wallDistance", scene.room.wallDistance, "room");
    if (!Finite(scene.room.wallDistance) || scene.room.wallDistance < 0.5f || scene.room.wallDistance > 50.0f)
      return error = "room.wallDistance out of range", false;
  }
  std::string clock = "realtime";
  Read(doc, "clock", clock);
  if (clock != "realtime" && clock != "step") return error = "clock must be \"realtime\" or \"step\"", false;
  scene.stepClock = clock == "step";
  if (const auto t = doc.find("tracker"); t != doc.end()) {
    if (!t->is_object()) return error = "tracker is not an object", false;
    if (!KnownKeys(*t, {"latencyMs", "noiseMm"}, "tracker", error)) return false;
    Read(*t, "latencyMs", scene.trackerLatencyMs, "tracker");
    Read(*t, "noiseMm", scene.trackerNoiseMm, "tracker");
    if (!Finite(scene.trackerNoiseMm) || scene.trackerNoiseMm < 0.0f || scene.trackerNoiseMm > 200.0f)
      return error = "tracker.noiseMm out of range", false;
    if (!Finite(scene.trackerLatencyMs) || scene.trackerLatencyMs < 0.0f || scene.trackerLatencyMs > 10000.0f)
      return error = "tracker.latencyMs out of range", false;
  }
  if (const auto v = doc.find("visitors"); v != doc.end()) {
    if (!v->is_array()) return error = "visitors is not an array", false;
    if (v->size() > 16) return error = "at most 16 visitors", false;
    for (size_t i = 0; i < v->size(); ++i) {
      const json& item = (*v)[i];
      const std::string where = "visitors[" + std::to_string(i) + "]";
      if (!item.is_object()) return error = where + " is not an object", false;
      if (!KnownKeys(item, {"motion", "position", "yaw", "from", "until", "id", "leftHand", "rightHand", "pointAt"},
                     where, error))
        return false;
      VisitorSetup vs;
      // An entry without an id gets its place in the list counted from 1, so visitors[0] becomes
      // 1. Explicit ids may repeat; BodiesAt settles which entry is shown.
      vs.id = static_cast<int>(i) + 1;
      // Seeded with the defaults so that an entry without "position" still passes the two-element
      // test below.
      std::vector<float> position{vs.x, vs.z};
      Read(item, "motion", vs.motion, where);
      Read(item, "position", position, where);
      Read(item, "yaw", vs.yawDeg, where);
      Read(item, "from", vs.from, where);
      Read(item, "until", vs.until, where);
      Read(item, "id", vs.id, where);
      if (position.size() != 2 || !Finite(position[0]) || !Finite(position[1]) || std::fabs(position[0]) > 50.0f ||
          std::fabs(position[1]) > 50.0f)
        return error = where + ".position must be [x, z] in metres", false;
      vs.x = position[0];
      vs.z = position[1];
      // Equal `from` and `until` are accepted, but such a visitor is never shown because the end
      // is excluded.
      if (!Finite(vs.yawDeg) || !std::isfinite(vs.from) || !std::isfinite(vs.until) || vs.until < vs.from)
        return error = where + " has a bad yaw or time span", false;
      // Being positive, the id survives the conversion to unsigned in BodiesAt unchanged.
      if (vs.id < 1) return error = where + ".id must be a whole number from 1 to 2147483647", false;
      if (!ReadHandKeys(item, "leftHand", where, vs.leftHand, error) ||
          !ReadHandKeys(item, "rightHand", where, vs.rightHand, error))
        return false;
      // Set only when the key is there, since Build uses its presence to choose between the
      // default target and this one.
      if (item.contains("pointAt")) {
        std::vector<float> at;
        Read(item, "pointAt", at, where);
        if (at.size() != 3 || !std::all_of(at.begin(), at.end(), [](float f) { return Finite(f) && std::fabs(f) <= 3.0f; }))
          return error = where + ".pointAt must be [x, y, z] in metres, each within 3", false;
        vs.pointAt = Vector3{at[0], at[1], at[2]};
      }
      scene.visitors.push_back(vs);
    }
  } else {
    // Only a missing "visitors" key brings in the default pair; an empty array does not.
    scene.visitors = DefaultScene().visitors;
  }
  out = scene;
  return true;
}

}  // namespace

// Reads of wrongly typed members throw from deep inside the parser; this turns them into the same
// false and message as the other errors.
bool ParseScene(const std::string& text, Scene& out, std::string& error) {
  try {
    return ParseSceneDocument(text, out, error);
  } catch (const JsonMembers::JsonError& e) {
    error = e.what();
    return false;
  }
}

bool LoadScene(const std::string& path, Scene& out, std::string& error) {
  const auto text = Files::ReadAllText(path, kMaxSceneBytes);
  if (!text) {
    error = "cannot read the scene file " + path + " (missing, not a regular file or larger than 1 MiB)";
    return false;
  }
  if (!ParseScene(*text, out, error)) {
    error = path + ": " + error;
    return false;
  }
  // Must follow ParseScene, which replaces the whole scene. For a bare file name the folder is
  // empty, and Build then leaves relative motion paths alone.
  out.folder = std::filesystem::path(path).parent_path().string();
  return true;
}

// The last key at or before `seconds` holds until the next one. With closed at 1 and open at 2,
// 0.5 gives open, 1.0 gives closed and 2.0 gives open again.
HandPose HandPoseAt(const std::vector<HandKey>& keys, double seconds) {
  HandPose pose = HandPose::Open;
  for (const HandKey& k : keys) {
    if (k.seconds > seconds) break;
    pose = k.pose;
  }
  return pose;
}

// Replaces the earlier scene and entries at once, so after a failure the model holds only the
// visitors before the bad one.
bool SceneModel::Build(const Scene& scene, std::string& error) {
  scene_ = scene;
  entries_.clear();
  for (const VisitorSetup& v : scene.visitors) {
    Entry e{v, BuiltInMotion(v.motion)};
    // A pointAt given with another motion has no effect.
    if (v.pointAt && (v.motion == "point-right-hand" || v.motion == "point-left-hand"))
      e.motion = PointingMotion(v.motion == "point-right-hand", *v.pointAt);
    if (!e.motion) {
      // Names that are not built in are taken as paths, so a file called "stand" needs a path such
      // as "./stand" to be reached.
      std::filesystem::path file(v.motion);
      if (file.is_relative() && !scene.folder.empty()) file = std::filesystem::path(scene.folder) / file;
      e.motion = LoadMotionFile(file.string(), error);
      if (!e.motion) return false;
    }
    entries_.push_back(std::move(e));
  }
  return true;
}

// Entries are tried in list order, and the first one to give a body claims its id for that moment.
// An entry whose motion has no pose claims nothing, so a later one with the same id can step in.
std::vector<SceneModel::PlacedBody> SceneModel::BodiesAt(double seconds) const {
  std::vector<PlacedBody> bodies;
  for (const Entry& e : entries_) {
    const VisitorSetup& v = e.setup;
    if (seconds < v.from || seconds >= v.until) continue;
    const uint32_t id = static_cast<uint32_t>(v.id);
    if (std::any_of(bodies.begin(), bodies.end(), [id](const PlacedBody& b) { return b.id == id; })) continue;
    PlacedBody body;
    body.id = id;
    // Motion time starts at the visitor's `from`, not at the scene's start. Recorded motions
    // return false where no body was tracked or after their last line.
    if (!e.motion->Pose(seconds - v.from, body.pose)) continue;
    // Lowest foot on the floor (the shoe's sole a little below the joint), pelvis at the place.
    float lowest = body.pose.position[k4abt::kFootLeft].y;
    // Ankles count too, as a foot pointing up can be higher than its ankle.
    for (int j : {k4abt::kFootRight, k4abt::kAnkleLeft, k4abt::kAnkleRight})
      lowest = std::min(lowest, body.pose.position[j].y);
    const Quaternion yaw = Quaternion::Euler(0, v.yawDeg, 0);
    // In the T-pose the feet are at -0.93, so the offset is 0.97: the pelvis stands 0.97 m up and
    // the foot joints 0.04 m. It is worked out afresh for each moment, so a walking body rises and
    // sinks with its lower foot.
    const Vector3 offset{v.x, 0.04f - lowest, v.z};
    for (int j = 0; j < k4abt::kJointCount; ++j) {
      // Turning comes before moving, so the body turns about its own place and the path of a walk
      // turns with it. A turn about the vertical keeps heights, so `lowest` still holds.
      body.pose.position[j] = yaw * body.pose.position[j] + offset;
      body.pose.rotation[j] = (yaw * body.pose.rotation[j]).Normalized();
    }
    // A closed hand's fingers (the hand tip) turn 90 degrees against the hand, a lasso's 70:
    // both past the 50 degrees at which the tracker's conversion calls a hand closed.
    const double t = seconds - v.from;
    // Pointers spare a copy of the key lists on each call.
    for (const auto& [keys, hand, tip] : {std::tuple{&v.leftHand, k4abt::kHandLeft, k4abt::kHandtipLeft},
                                          std::tuple{&v.rightHand, k4abt::kHandRight, k4abt::kHandtipRight}}) {
      const HandPose pose = HandPoseAt(*keys, t);
      // An open hand keeps the tip rotation that the motion supplied.
      if (pose == HandPose::Open) continue;
      const float curl = pose == HandPose::Closed ? 90.0f : 70.0f;
      // Built on the hand's rotation after the yaw, so this has to follow the loop above. Only the
      // tip's rotation changes; its position stays.
      body.pose.rotation[tip] = (body.pose.rotation[hand] * Quaternion::AngleAxis(curl, {0, 0, 1})).Normalized();
    }
    bodies.push_back(body);
  }
  return bodies;
}

}  // namespace orvane::sim
