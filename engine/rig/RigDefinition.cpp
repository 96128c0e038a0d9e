/*
 * Holds the bone names and muscle limits of a rig and converts them to and from a line-based text.
 * ToText leaves out unmapped bones and limits equal to the muscle table's, and Parse starts from a
 * default definition, so what is left out comes back unchanged. Parse stops at the first bad line
 * and returns no partial result.
 */
#include "engine/rig/RigDefinition.h"

#include <charconv>
#include <cmath>

#include "engine/rig/Muscles.h"

namespace orvane {
namespace {

constexpr std::size_t kMaxText = 1 << 20;
constexpr std::size_t kMaxNodeName = 256;

// The result is a view into the same text, not a copy. Dropping '\r' makes CRLF line ends
// harmless.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The first word of `s`, removed from it.
std::string_view TakeWord(std::string_view& s) {
  s = Trim(s);
  std::size_t n = 0;
  while (n < s.size() && s[n] != ' ' && s[n] != '\t') ++n;
  std::string_view w = s.substr(0, n);
  // What remains keeps its inner spaces, so a node name such as "left arm" survives whole.
  s = Trim(s.substr(n));
  return w;
}

bool ParseFloat(std::string_view w, float& out) {
  const char* end = w.data() + w.size();
  auto r = std::from_chars(w.data(), end, out);
  // The whole word must be a number: "10x" fails on the end pointer and "inf" on isfinite.
  return !w.empty() && r.ec == std::errc() && r.ptr == end && std::isfinite(out);
}

}  // namespace

RigDefinition::RigDefinition() {
  // Same order as MuscleTable(), since limits are looked up by muscle index.
  for (const MuscleInfo& m : MuscleTable()) muscleLimits.push_back({m.minDeg, m.maxDeg});
}

bool RigDefinition::MapsRequiredBones() const {
  for (int i = 0; i < kHumanBoneCount; ++i) {
    // Tests that a name is given; whether a model has such a node shows in HumanoidRig::Rebind.
    if (IsRequiredHumanBone(static_cast<HumanBone>(i)) && boneNames[i].empty()) return false;
  }
  return true;
}

std::string RigDefinition::ToText() const {
  std::string out = "# humanoid rig definition\n";
  for (int i = 0; i < kHumanBoneCount; ++i) {
    if (boneNames[i].empty()) continue;
    out += "bone ";
    out += HumanBoneName(static_cast<HumanBone>(i));
    out += ' ';
    out += boneNames[i];
    out += '\n';
  }
  const auto table = MuscleTable();
  for (std::size_t i = 0; i < table.size(); ++i) {
    // Needs one limit per table entry, so muscleLimits must not be shortened.
    if (muscleLimits[i].minDeg == table[i].minDeg && muscleLimits[i].maxDeg == table[i].maxDeg) continue;
    char buf[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same float, so
    // limits survive a round trip.
    auto a = std::to_chars(buf, buf + sizeof buf, muscleLimits[i].minDeg);
    *a.ptr++ = ' ';
    auto b = std::to_chars(a.ptr, buf + sizeof buf, muscleLimits[i].maxDeg);
    out += "limit ";
    out.append(buf, b.ptr);
    out += ' ';
    out += table[i].name;
    out += '\n';
  }
  return out;
}

std::optional<RigDefinition> RigDefinition::Parse(std::string_view text, std::string* error) {
  auto fail = [&](std::size_t line, std::string what) -> std::optional<RigDefinition> {
    if (error) *error = line ? "line " + std::to_string(line) + ": " + what : what;
    return std::nullopt;
  };
  if (text.size() > kMaxText) return fail(0, "rig definition larger than 1 MB");
  RigDefinition def;
  const auto table = MuscleTable();
  std::size_t lineNo = 0;
  while (!text.empty()) {
    ++lineNo;
    const std::size_t nl = text.find('\n');
    std::string_view line = Trim(text.substr(0, nl));
    // A last line without a newline empties the text, which ends the loop.
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.empty() || line.front() == '#') continue;
    const std::string_view kind = TakeWord(line);
    if (kind == "bone") {
      const std::string_view boneName = TakeWord(line);
      const auto bone = HumanBoneFromName(boneName);
      if (!bone) return fail(lineNo, "unknown humanoid bone '" + std::string(boneName) + "'");
      if (line.empty()) return fail(lineNo, "no node name");
      if (line.size() > kMaxNodeName) return fail(lineNo, "node name longer than 256 bytes");
      // A later line for the same bone replaces the earlier one.
      def.Map(*bone, std::string(line));
    } else if (kind == "limit") {
      float lo = 0, hi = 0;
      // || runs left to right, so the minimum is taken first, then the maximum, and the muscle
      // name is left in line.
      if (!ParseFloat(TakeWord(line), lo) || !ParseFloat(TakeWord(line), hi)) return fail(lineNo, "bad limit");
      // Zero must lie strictly between the limits because it is the rest pose and each side is
      // divided by its own limit.
      if (lo >= 0 || hi <= 0) return fail(lineNo, "a limit needs min < 0 < max");
      std::size_t i = 0;
      while (i < table.size() && table[i].name != line) ++i;
      if (i == table.size()) return fail(lineNo, "unknown muscle '" + std::string(line) + "'");
      def.muscleLimits[i] = {lo, hi};
    } else {
      return fail(lineNo, "unknown entry '" + std::string(kind) + "'");
    }
  }
  return def;
}

}  // namespace orvane
