// orvane bodytext read|write: body-frame text lines to JSON and back, as the tracking manager
// reads and writes them.
#include <cmath>
#include <limits>
#include <cstdio>
#include <iostream>
#include <istream>
#include <memory>
#include <stdexcept>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Commands.h"
#include "JsonVectors.h"
#include "kinect/KinectInterop.h"

namespace orvane::cli {
namespace {

using nlohmann::json;
using Out = OrderedJson;
namespace KI = KinectInterop;

// Bounds the memory one input line can take, in both directions of the conversion.
constexpr size_t kMaxLineBytes = 4 * 1024 * 1024;

// Reads one line of at most kMaxLineBytes; a longer line is consumed and reported as too long.
// A trailing carriage return is dropped.
bool ReadLine(std::istream& in, std::string& line, bool& tooLong) {
  line.clear();
  tooLong = false;
  // Tells a blank line from the end of input: a lone newline returns true with an empty line, and
  // a last line without a newline still counts.
  bool any = false;
  for (int c = in.get(); c != std::char_traits<char>::eof(); c = in.get()) {
    any = true;
    if (c == '\n') break;
    // Bytes past the limit are dropped but still consumed, so the next call starts at the next
    // line and line numbers stay right.
    if (line.size() < kMaxLineBytes) {
      line.push_back(static_cast<char>(c));
    } else {
      tooLong = true;
    }
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return any;
}

// "\t" (backslash, t) stands for a tab.
std::string DecodeDelimiter(const std::string& d) { return d == "\\t" ? std::string("\t") : d; }

// Turns one parsed frame into the object that read prints. Untracked bodies get no joints key, and
// bodies starts as an explicit array so that a frame without any prints [] and not null.
Out BodyFrameJson(int count, uint64_t time, const std::vector<KI::BodyData>& bodies) {
  Out out = {{"count", count}, {"time", time}, {"bodies", Out::array()}};
  // Bounded by both numbers: count may be smaller than the vector, whose remaining entries are not
  // printed, and must not lead past its end.
  for (int i = 0; i < count && static_cast<size_t>(i) < bodies.size(); ++i) {
    const KI::BodyData& b = bodies[static_cast<size_t>(i)];
    Out body = {{"tracked", b.bIsTracked}, {"id", b.liTrackingID}};
    if (b.bIsTracked) {
      Out joints = Out::array();
      for (const KI::JointData& j : b.joint) {
        joints.push_back({{"state", static_cast<int>(j.trackingState)},
                          {"kinectPos", Vec(j.kinectPos)},
                          {"position", Vec(j.position)},
                          {"normalEuler", Vec(j.normalRotation.EulerAngles())}});
      }
      body["joints"] = std::move(joints);
    }
    out["bodies"].push_back(std::move(body));
  }
  return out;
}

// Reads three numbers as a vector; `what` names the field in the error, which RunWrite prints with
// the line number.
Vector3 VecFrom(const json& j, const char* what) {
  if (!j.is_array() || j.size() != 3 || !j[0].is_number() || !j[1].is_number() || !j[2].is_number()) {
    throw std::runtime_error(std::string(what) + " must be an array of 3 numbers");
  }
  float v[3];
  for (int i = 0; i < 3; ++i) {
    const double d = j[static_cast<size_t>(i)].get<double>();
    // Checked as a double, because converting a value outside the float range is undefined; 1e39
    // is refused here. The negated form refuses NaN too.
    if (!(std::fabs(d) <= static_cast<double>(std::numeric_limits<float>::max()))) {
      throw std::runtime_error(std::string(what) + " values must be within the float range");
    }
    v[i] = static_cast<float>(d);
  }
  return {v[0], v[1], v[2]};
}

// Builds the body list of one JSON object of the write input.
void BodiesFromJson(const json& frame, uint64_t& time, Vector3& scale, std::vector<KI::BodyData>& bodies) {
  if (!frame.is_object()) throw std::runtime_error("expected a JSON object");
  // The reader rejects a line with time 0, so a frame must name its time.
  if (!frame.contains("time") || !frame["time"].is_number_unsigned() || frame["time"].get<uint64_t>() == 0) {
    throw std::runtime_error("time must be an unsigned integer above 0");
  }
  time = frame["time"].get<uint64_t>();
  // A missing scale means 1 on each axis. The objects that read prints carry no scale and
  // therefore get this default.
  scale = frame.contains("scale") ? VecFrom(frame["scale"], "scale") : Vector3::one;
  // The caller reuses the vector between lines, so it is emptied before a frame without bodies can
  // return early.
  bodies.clear();
  if (!frame.contains("bodies")) return;
  const json& list = frame["bodies"];
  if (!list.is_array()) throw std::runtime_error("bodies must be an array");
  for (const json& jb : list) {
    if (!jb.is_object()) throw std::runtime_error("every body must be an object");
    // Created with room for kJointCount joints, which is why the array size is checked before
    // indexing; joints the input leaves out keep their initial values.
    KI::BodyData body(KI::kJointCount);
    // A value that is not a boolean makes the JSON library throw, which RunWrite reports like the
    // other errors.
    body.bIsTracked = jb.value("tracked", false);
    if (jb.contains("id")) {
      if (!jb["id"].is_number_unsigned()) throw std::runtime_error("id must be an unsigned integer");
      body.liTrackingID = jb["id"].get<uint64_t>();
    }
    if (jb.contains("joints")) {
      const json& joints = jb["joints"];
      if (!joints.is_array() || joints.size() > static_cast<size_t>(KI::kJointCount)) {
        // The 32 in this text is fixed and has to follow kJointCount if that changes.
        throw std::runtime_error("joints must be an array of at most 32 joints");
      }
      for (size_t i = 0; i < joints.size(); ++i) {
        const json& jj = joints[i];
        if (!jj.is_object()) throw std::runtime_error("every joint must be an object");
        KI::JointData& jd = body.joint[i];
        const json state = jj.value("state", json(0));
        // The range is checked before the cast to the enum. An unsigned value too big for int64_t
        // turns negative and is refused as well.
        if (!state.is_number_integer() || state.get<int64_t>() < 0 || state.get<int64_t>() > 3) {
          throw std::runtime_error("state must be an integer from 0 to 3");
        }
        jd.trackingState = static_cast<KI::TrackingState>(state.get<int>());
        // Only kinectPos and normalEuler are taken from a joint; the position that read prints is
        // ignored here.
        if (jj.contains("kinectPos")) jd.kinectPos = VecFrom(jj["kinectPos"], "kinectPos");
        if (jj.contains("normalEuler")) jd.normalRotation = Quaternion::Euler(VecFrom(jj["normalEuler"], "normalEuler"));
      }
    }
    bodies.push_back(std::move(body));
  }
}

// Prints one object per line of accepted length, blank lines included. Only an overlong line
// changes the exit code, and reading goes on after it.
int RunRead(const std::string& delim, bool ignoreZ) {
  std::vector<KI::BodyData> bodies;
  std::string line;
  bool tooLong = false;
  int status = 0;
  for (size_t lineNo = 1; ReadLine(std::cin, line, tooLong); ++lineNo) {
    if (tooLong) {
      PrintError("line " + std::to_string(lineNo) + ": longer than " + std::to_string(kMaxLineBytes) +
                 " bytes, skipped");
      status = kExitFailure;
      continue;
    }
    uint64_t time = 0;
    // The identity matrix leaves positions untransformed; delim is passed whole, as a set of
    // delimiter characters.
    const int count = KI::SetBodyFrameFromCsv(line, delim, bodies, Matrix4x4::identity, ignoreZ, time);
    std::cout << BodyFrameJson(count, time, bodies).dump() << '\n';
  }
  return status;
}

int RunWrite(const std::string& delim) {
  if (delim.size() != 1) throw UsageError("--delim", "the delimiter must be one character");
  std::vector<KI::BodyData> bodies;
  std::string line;
  bool tooLong = false;
  int status = 0;
  for (size_t lineNo = 1; ReadLine(std::cin, line, tooLong); ++lineNo) {
    if (line.find_first_not_of(" \t") == std::string::npos && !tooLong) continue;
    try {
      if (tooLong) throw std::runtime_error("longer than " + std::to_string(kMaxLineBytes) + " bytes");
      uint64_t time = 0;
      Vector3 scale;
      BodiesFromJson(json::parse(line), time, scale, bodies);
      float engineTime = 0.0f;
      std::cout << KI::GetBodyFrameAsCsv(bodies, static_cast<uint32_t>(bodies.size()), time, scale, engineTime,
                                         delim[0])
                << '\n';
    } catch (const std::exception& e) {
      PrintError("line " + std::to_string(lineNo) + ": " + e.what());
      status = kExitFailure;
    }
  }
  return status;
}

ORVANE_CLI_COMMAND("bodytext", [](Command& program, int& exitCode) {
  auto* cmd = program.add_subcommand("bodytext", "Convert body-frame text lines to JSON and back");
  cmd->require_subcommand(1);

  struct Options {
    std::string delim = ";";
    bool ignoreZ = false;
  };
  auto opts = std::make_shared<Options>();

  auto* read = cmd->add_subcommand("read", "Read body-frame lines from standard input, print one JSON object each");
  read->add_option("--delim", opts->delim, "Delimiter characters (\\t for tab)")->capture_default_str();
  read->add_flag("--ignore-z", opts->ignoreZ, "Give every joint the depth of the pelvis");
  read->callback([opts, &exitCode] { exitCode = RunRead(DecodeDelimiter(opts->delim), opts->ignoreZ); });

  auto* write = cmd->add_subcommand("write", "Read JSON objects from standard input, print one body-frame line each");
  write->add_option("--delim", opts->delim, "Delimiter character (\\t for tab)")->capture_default_str();
  write->callback([opts, &exitCode] { exitCode = RunWrite(DecodeDelimiter(opts->delim)); });
});

}  // namespace
}  // namespace orvane::cli
