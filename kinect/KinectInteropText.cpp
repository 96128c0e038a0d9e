// Body-frame text line: writer and reader.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/Time.h"
#include "kinect/KinectInterop.h"

namespace orvane::KinectInterop {
namespace {

// Turns a list of tracked bodies into one delimited text line and back. The line starts with seven
// header tokens: tag, time, body count, joint count and three scale numbers. Each body follows
// with a flag and, when tracked, an id and its joints. Records vary in length, so writer and
// reader must walk tokens in the same order; a changed field means changing both. Numbers go
// through the small append and parse helpers, and unreadable numbers become 0, which the header
// checks then reject. The reader recomputes world positions, mirrored rotations and joint
// directions, since the line carries only sensor-space positions and Euler angles.
constexpr std::string_view kFormatTag = "k4b";
constexpr size_t kHeaderTokens = 7;


// ---- writing ----

void AppendUnsigned(std::string& out, uint64_t v) {
  // The longest 64-bit value takes 20 characters, so the conversion cannot run out of room and its
  // error code needs no check.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof(buf), v);
  out.append(buf, r.ptr);
}

void AppendSigned(std::string& out, int64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof(buf), v);
  out.append(buf, r.ptr);
}

// Fixed point with exactly three decimals, rounded half away from zero; non-finite values are
// written as 0.
void AppendFixed3(std::string& out, float v) {
  if (!std::isfinite(v)) v = 0.0f;
  // A float times 1000 is exact in a double.
  const double scaled = std::round(static_cast<double>(v) * 1000.0);
  // Keeps the int64 cast below in range. Floats this large have no fractional part, and even the
  // largest one, with 39 digits, sign and decimals, fits the 64-character buffer.
  if (std::fabs(scaled) >= 1e15) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof(buf), static_cast<double>(v), std::chars_format::fixed, 3);
    out.append(buf, r.ptr);
    return;
  }
  const int64_t milli = static_cast<int64_t>(scaled);
  const uint64_t mag = static_cast<uint64_t>(milli < 0 ? -milli : milli);
  // The sign comes from the input, not from the rounded number, so -0.0001 is written as "-0.000".
  // For -0.0625, scaled rounds from -62.5 to -63, giving mag 63 and the text "-0.063".
  if (std::signbit(v)) out += '-';
  AppendUnsigned(out, mag / 1000);
  const unsigned frac = static_cast<unsigned>(mag % 1000);
  out += '.';
  out += static_cast<char>('0' + frac / 100);
  out += static_cast<char>('0' + frac / 10 % 10);
  out += static_cast<char>('0' + frac % 10);
}

// Truncation toward zero, kept inside the int32 range.
int64_t TruncateScale(float v) {
  // NaN would pass through the clamp and make the integer cast undefined. The int32 limit matters
  // because the reader parses scales as int32 and turns anything larger into 0.
  if (!std::isfinite(v)) return 0;
  const double t = std::trunc(static_cast<double>(v));
  return static_cast<int64_t>(std::clamp(t, static_cast<double>(std::numeric_limits<int32_t>::min()),
                                         static_cast<double>(std::numeric_limits<int32_t>::max())));
}

// ---- reading ----

std::string_view Trim(std::string_view s) {
  constexpr std::string_view ws = " \t\n\v\f\r";
  const size_t b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// Lenient integer: surrounding white space and a leading sign allowed; anything else, or a value
// out of the type's range, reads as 0.
template <typename T>
T ParseInt(std::string_view token) {
  std::string_view s = Trim(token);
  // std::from_chars does not accept a leading plus, so it is removed here. The second sign check
  // keeps "+-5" from then being read as -5.
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) return 0;
  }
  if (s.empty()) return 0;
  T v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // Requiring the whole token to be consumed makes "12a" read as 0, not 12. For unsigned types a
  // minus sign also fails, so "-5" gives 0.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return 0;
  return v;
}

// Invariant float: white space, a leading sign, decimal point and exponent allowed; anything
// else (including infinities and NaN) reads as 0.
float ParseFloat(std::string_view token) {
  std::string_view s = Trim(token);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || s.front() == '+' || s.front() == '-') return 0.0f;
  // std::from_chars would accept words such as "inf" and "nan"; the character filter turns them
  // away first.
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-')) return 0.0f;
  }
  float v = 0.0f;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v)) return 0.0f;
  return negative ? -v : v;
}

// Splits at every delimiter character; empty tokens are kept.
void Split(std::string_view line, std::string_view delims, std::vector<std::string_view>& tokens) {
  // The tokens are views into the line, so they are usable only while its text lives. Empty tokens
  // must stay, because fields are found by position.
  tokens.clear();
  size_t start = 0;
  for (;;) {
    const size_t pos = line.find_first_of(delims, start);
    if (pos == std::string_view::npos) {
      tokens.push_back(line.substr(start));
      return;
    }
    tokens.push_back(line.substr(start, pos - start));
    start = pos + 1;
  }
}

// Only grows the list: joints already present keep their data, and each added one gets its index
// as jointType.
void EnsureJoints(BodyData& body) {
  const size_t old = body.joint.size();
  if (old >= static_cast<size_t>(kJointCount)) return;
  body.joint.resize(static_cast<size_t>(kJointCount));
  for (size_t i = old; i < body.joint.size(); ++i) body.joint[i].jointType = static_cast<JointType>(i);
}

}  // namespace

std::string GetBodyFrameAsCsv(const std::vector<BodyData>& bodyData, uint32_t bodyCount, uint64_t liRelTime,
                              const Vector3& spaceScale, float& fCurrentTime, char delimiter) {
  // The header must state the number of bodies really written, or the reader would run out of
  // tokens and reject the line.
  const uint32_t count = static_cast<uint32_t>(std::min<size_t>(bodyCount, bodyData.size()));
  std::string out;
  out.reserve(32 + static_cast<size_t>(count) * (24 + kJointCount * 56));

  out.append(kFormatTag);
  out += delimiter;
  AppendUnsigned(out, liRelTime);
  out += delimiter;
  fCurrentTime = static_cast<float>(Time::EngineTime());
  AppendUnsigned(out, count);
  out += delimiter;
  AppendUnsigned(out, static_cast<uint64_t>(kJointCount));
  out += delimiter;
  AppendSigned(out, TruncateScale(spaceScale.x));
  out += delimiter;
  AppendSigned(out, TruncateScale(spaceScale.y));
  out += delimiter;
  AppendSigned(out, TruncateScale(spaceScale.z));
  out += delimiter;

  for (uint32_t i = 0; i < count; ++i) {
    const BodyData& body = bodyData[i];
    out += body.bIsTracked ? '1' : '0';
    out += delimiter;
    // An untracked body is just its flag. One such body at time 100 with scale (1, 1, 1) and a
    // comma gives "k4b,100,1,32,1,1,1,0".
    if (!body.bIsTracked) continue;
    AppendUnsigned(out, body.liTrackingID);
    out += delimiter;
    for (int j = 0; j < kJointCount; ++j) {
      if (static_cast<size_t>(j) >= body.joint.size()) {
        // A body without this joint writes it as not tracked.
        out += '0';
        out += delimiter;
        continue;
      }
      const JointData& jd = body.joint[static_cast<size_t>(j)];
      AppendSigned(out, static_cast<int32_t>(jd.trackingState));
      out += delimiter;
      if (jd.trackingState == TrackingState::NotTracked) continue;
      // A tracked joint takes seven tokens: state, three position values and three Euler angles.
      // Other joints take only the state.
      const Vector3 e = jd.normalRotation.EulerAngles();
      for (float v : {jd.kinectPos.x, jd.kinectPos.y, jd.kinectPos.z, e.x, e.y, e.z}) {
        AppendFixed3(out, v);
        out += delimiter;
      }
    }
  }

  if (!out.empty() && out.back() == delimiter) out.pop_back();
  return out;
}

int SetBodyFrameFromCsv(std::string_view sCsvLine, std::string_view sDelim, std::vector<BodyData>& bodyData,
                        const Matrix4x4& sensorToWorld, bool bIgnoreZCoords, uint64_t& liRelTime) {
  liRelTime = 0;
  if (sCsvLine.empty() || sDelim.empty()) return 0;

  // Kept per thread so that the list's capacity is reused from one line to the next.
  thread_local std::vector<std::string_view> tokens;
  Split(sCsvLine, sDelim, tokens);
  const size_t n = tokens.size();
  if (n < kHeaderTokens) return 0;

  const uint64_t bodyCount = ParseInt<uint64_t>(tokens[2]);
  const int32_t jointCount = ParseInt<int32_t>(tokens[3]);
  const Vector3 scale(static_cast<float>(ParseInt<int32_t>(tokens[4])),
                      static_cast<float>(ParseInt<int32_t>(tokens[5])),
                      static_cast<float>(ParseInt<int32_t>(tokens[6])));
  // Set before the tag and count checks, so a rejected line can still leave a non-zero time.
  // Callers have to go by the return value.
  liRelTime = ParseInt<uint64_t>(tokens[1]);

  if (tokens[0] != kFormatTag) return 0;
  if (bodyCount == 0) return 0;
  // No sensor tracks more bodies than there are user slots: a longer list is no body frame.
  if (bodyCount > static_cast<uint64_t>(Constants::MaxBodyCount)) return 0;
  if (jointCount == 0 || liRelTime == 0) return 0;

  // Every body takes at least one token: a count beyond the remaining tokens cannot be met,
  // so the list never grows past what the line can fill.
  const size_t available = n - kHeaderTokens;
  if (bodyData.size() < bodyCount) {
    const size_t fill = static_cast<size_t>(std::min<uint64_t>(bodyCount, available));
    if (bodyData.size() < fill) bodyData.resize(fill);
    // When the list is too short, its first entries are reset too, not just the added ones. With 5
    // bodies announced and 2 tokens left, fill is 2 and the third body is refused below before it
    // is indexed.
    for (size_t i = 0; i < fill; ++i) bodyData[i] = BodyData(kJointCount);
  }

  const int storedJoints = std::clamp<int32_t>(jointCount, 0, kJointCount);
  JointData surplus;  // receives joints beyond the 32 a body holds
  size_t k = kHeaderTokens;
  for (uint64_t i = 0; i < bodyCount; ++i) {
    // Bodies read earlier in the line have already been overwritten when this returns 0.
    if (n < k + 1) return 0;

    int flag = ParseInt<int16_t>(tokens[k]);
    uint64_t id = 0;
    size_t j = k + 1;
    if (flag != 0 && n >= k + 2) {
      id = ParseInt<uint64_t>(tokens[k + 1]);
      if (id == 0) flag = 0;
      j = k + 2;
    }

    BodyData& body = bodyData[static_cast<size_t>(i)];
    body.bIsTracked = flag != 0;
    body.liTrackingID = id;
    // Only the flag and id change for an untracked body; its joints and pose keep their earlier
    // contents.
    if (!body.bIsTracked) {
      k = j;
      continue;
    }

    EnsureJoints(body);
    // Joints the line does not carry must not keep a tracked state from an earlier frame.
    for (int l = storedJoints; l < kJointCount; ++l) {
      body.joint[static_cast<size_t>(l)].trackingState = TrackingState::NotTracked;
    }

    float pelvisZ = body.joint[0].kinectPos.z;
    for (int32_t l = 0; l < jointCount; ++l) {
      // The line ended: this joint and the rest stay as they were. Stopping here also bounds
      // the loop for a huge joint count.
      if (n < j + 1) break;
      // Joints past the stored ones are still parsed, because their tokens must be consumed for
      // the next body to start at the right place.
      JointData& jd = l < kJointCount ? body.joint[static_cast<size_t>(l)] : surplus;

      jd.trackingState = static_cast<TrackingState>(ParseInt<int32_t>(tokens[j]));
      if (jd.trackingState != TrackingState::NotTracked && n >= j + 7) {
        jd.kinectPos = {ParseFloat(tokens[j + 1]), ParseFloat(tokens[j + 2]), ParseFloat(tokens[j + 3])};
        jd.normalRotation =
            Quaternion::Euler(ParseFloat(tokens[j + 4]), ParseFloat(tokens[j + 5]), ParseFloat(tokens[j + 6]));
        j += 7;
      } else {
        // The transform below still runs for such a joint, placing it at the sensor's origin in
        // world space; normalRotation keeps its earlier value.
        jd.kinectPos = Vector3::zero;
        j += 1;
      }

      if (l == 0) pelvisZ = jd.kinectPos.z;
      // Flattening relies on joint 0 coming first. With pelvis z 2.0, scale (1, -1, 1) and a joint
      // at (0.5, 1, 1.6), the matrix receives (0.5, -1, 2.0), while kinectPos keeps 1.6.
      const float z = (bIgnoreZCoords && l != 0) ? pelvisZ : jd.kinectPos.z;
      jd.position = sensorToWorld.MultiplyPoint3x4({jd.kinectPos.x * scale.x, jd.kinectPos.y * scale.y, z});
      jd.orientation = Quaternion::identity;
      jd.mirroredRotation = MirrorRotation(jd.normalRotation);

      if (l == 0) {
        body.position = jd.position;
        body.orientation = Quaternion::identity;
        body.normalRotation = jd.normalRotation;
        body.mirroredRotation = jd.mirroredRotation;
      }
    }

    // Has to wait until all joints are placed, since a direction needs the parent's position as
    // well.
    CalcBodyJointDirs(body);
    k = j;
  }

  // The header's body count, so untracked bodies are included.
  return static_cast<int>(std::min<uint64_t>(bodyCount, static_cast<uint64_t>(std::numeric_limits<int>::max())));
}

}  // namespace orvane::KinectInterop
