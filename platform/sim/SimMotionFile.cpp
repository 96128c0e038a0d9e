// Motions read from files of body frame lines (one line per frame, ";" or tab between tokens):
// the first tracked body of each line gives the pose, a line without one means the visitor
// has left. Header times are in 100 ns ticks from the first line.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <string_view>

#include "engine/Files.h"

#include "platform/sim/SimScene.h"

namespace orvane::sim {
namespace {

using namespace k4abt;

// Tracker joint of each body-model joint (the body model's order differs from the tracker's).
constexpr std::array<int, kJointCount> kTrackerJointOfBodyJoint = {
    kPelvis,      kSpineNavel,   kSpineChest,    kNeck,         kHead,        kClavicleLeft, kShoulderLeft,
    kElbowLeft,   kWristLeft,    kHandLeft,      kClavicleRight, kShoulderRight, kElbowRight, kWristRight,
    kHandRight,   kHipLeft,      kKneeLeft,      kAnkleLeft,    kFootLeft,    kHipRight,     kKneeRight,
    kAnkleRight,  kFootRight,    kNose,          kEyeLeft,      kEarLeft,     kEyeRight,     kEarRight,
    kHandtipLeft, kThumbLeft,    kHandtipRight,  kThumbRight};

constexpr size_t kMaxFileBytes = 64u << 20;
constexpr size_t kMaxFrames = 1u << 20;
constexpr size_t kMaxLineBytes = 256u << 10;  // a line of many bodies is well below

struct Frame {
  double seconds = 0.0;
  bool present = false;
  BodyPose pose;
};

class Tokens {
 public:
  explicit Tokens(std::string_view line) {
    size_t start = 0;
    for (size_t i = 0; i <= line.size(); ++i) {
      if (i == line.size() || line[i] == ';' || line[i] == '\t') {
        tokens_.emplace_back(line.substr(start, i - start));
        start = i + 1;
      }
    }
  }
  bool Done() const { return next_ >= tokens_.size(); }
  template <typename T>
  bool Next(T& value) {
    if (Done()) return false;
    const std::string& t = tokens_[next_++];
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    return ec == std::errc() && end == t.data() + t.size();
  }
  bool NextText(std::string& value) {
    if (Done()) return false;
    value = tokens_[next_++];
    return true;
  }

 private:
  std::vector<std::string> tokens_;
  size_t next_ = 0;
};

// One line into `frame`; false for a malformed line.
bool ParseLine(std::string_view line, uint64_t& time, Frame& frame) {
  Tokens tok(line);
  std::string tag;
  uint32_t count = 0, joints = 0;
  float scale[3];
  if (!tok.NextText(tag) || tag != "k4b" || !tok.Next(time) || !tok.Next(count) || !tok.Next(joints) ||
      joints != kJointCount || !tok.Next(scale[0]) || !tok.Next(scale[1]) || !tok.Next(scale[2]) || count > 100)
    return false;
  for (uint32_t b = 0; b < count; ++b) {
    int tracked = 0;
    if (!tok.Next(tracked)) return false;
    if (tracked == 0) continue;
    uint64_t id = 0;
    if (!tok.Next(id)) return false;
    std::array<bool, kJointCount> have{};
    BodyPose pose;
    for (int j = 0; j < kJointCount; ++j) {
      int state = 0;
      if (!tok.Next(state) || state < 0 || state > 3) return false;
      if (state == 0) continue;
      float v[6];
      for (float& x : v)
        if (!tok.Next(x) || !std::isfinite(x)) return false;
      const int k = kTrackerJointOfBodyJoint[j];
      pose.position[k] = {v[0] * scale[0], v[1] * scale[1], v[2] * scale[2]};
      if (!std::isfinite(pose.position[k].x) || !std::isfinite(pose.position[k].y) ||
          !std::isfinite(pose.position[k].z))
        return false;  // an infinite scale, or a product past the float range
      pose.rotation[k] = Quaternion::Euler(v[3], v[4], v[5]);
      have[k] = true;
    }
    if (frame.present) continue;  // only the first tracked body
    if (!have[kPelvis]) continue;
    for (int k = 1; k < kJointCount; ++k) {  // a missing joint sits at its parent
      if (have[k]) continue;
      pose.position[k] = pose.position[kJointParent[k]];
      pose.rotation[k] = pose.rotation[kJointParent[k]];
    }
    const Vector3 pelvis = pose.position[kPelvis];
    for (Vector3& p : pose.position) p = p - Vector3{pelvis.x, 0.0f, pelvis.z};
    frame.pose = pose;
    frame.present = true;
  }
  return true;
}

class FileMotion final : public Motion {
 public:
  explicit FileMotion(std::vector<Frame> frames) : frames_(std::move(frames)) {}
  bool Pose(double seconds, BodyPose& out) const override {
    if (frames_.empty() || seconds < 0.0) return false;
    auto it = std::upper_bound(frames_.begin(), frames_.end(), seconds,
                               [](double s, const Frame& f) { return s < f.seconds; });
    if (it == frames_.begin()) return false;
    const Frame& f = *(it - 1);
    if (it == frames_.end() && seconds > f.seconds + 0.1) return false;  // after the last line
    if (!f.present) return false;
    out = f.pose;
    return true;
  }

 private:
  std::vector<Frame> frames_;
};

}  // namespace

std::shared_ptr<const Motion> LoadMotionFile(const std::string& path, std::string& error) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    error = "unknown motion and no such file: " + path;
    return nullptr;
  }
  // Only a regular file of bounded size: a device or a FIFO would never end or never start.
  const auto text = Files::ReadAllText(path, kMaxFileBytes);
  if (!text) {
    error = path + ": not a regular file of at most 64 MB";
    return nullptr;
  }
  std::vector<Frame> frames;
  uint64_t first = 0;
  size_t lineNo = 0;
  for (size_t at = 0; at < text->size();) {
    size_t end = text->find('\n', at);
    if (end == std::string::npos) end = text->size();
    std::string_view line(text->data() + at, end - at);
    at = end + 1;
    ++lineNo;
    if (line.size() > kMaxLineBytes) {
      error = path + ":" + std::to_string(lineNo) + ": line longer than 256 KiB";
      return nullptr;
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    if (frames.size() >= kMaxFrames) {
      error = path + ": too many lines";
      return nullptr;
    }
    uint64_t time = 0;
    Frame frame;
    if (!ParseLine(line, time, frame)) {
      error = path + ":" + std::to_string(lineNo) + ": not a body frame line";
      return nullptr;
    }
    if (frames.empty()) first = time;
    frame.seconds = time >= first ? static_cast<double>(time - first) * 1e-7 : -1.0;
    // Times that do not increase are replaced by 30 frames per second.
    if (!frames.empty() && frame.seconds <= frames.back().seconds) frame.seconds = frames.back().seconds + 1.0 / 30.0;
    frames.push_back(std::move(frame));
  }
  if (frames.empty()) {
    error = path + ": no body frame lines";
    return nullptr;
  }
  return std::make_shared<FileMotion>(std::move(frames));
}

}  // namespace orvane::sim
