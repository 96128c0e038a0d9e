// Body-frame text line: writer, reader and their edge cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kinect/KinectInterop.h"

namespace orvane::KinectInterop {
namespace {

// Written into the header as -1;-1;1.
const Vector3 kSensorScale(-1, -1, 1);

// Puts the delimiter between tokens only, so there is none at the end, and keeps empty tokens as
// empty fields.
std::string Join(const std::vector<std::string>& tokens, char d = ';') {
  std::string s;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (i) s += d;
    s += tokens[i];
  }
  return s;
}

// Writes the whole list with the arguments most tests share and drops the engine time that the
// writer also reports.
std::string Write(const std::vector<BodyData>& bodies, const Vector3& scale = kSensorScale, char d = ';',
                  uint64_t time = 5000000) {
  float t = -1;
  return GetBodyFrameAsCsv(bodies, static_cast<uint32_t>(bodies.size()), time, scale, t, d);
}

// Returns the reader's result, which is the body count or 0 for a rejected line. The time read
// from the line is dropped; tests that need it call the reader directly.
int Read(const std::string& line, std::vector<BodyData>& bodies, bool ignoreZ = false,
         const Matrix4x4& m = Matrix4x4::identity, const std::string& delim = ";") {
  uint64_t time = 99;
  return SetBodyFrameFromCsv(line, delim, bodies, m, ignoreZ, time);
}

// A tracked body with varied joint states, positions and rotations.
BodyData MakeBody(uint64_t id, float seed) {
  BodyData b(kJointCount);
  b.bIsTracked = true;
  b.liTrackingID = id;
  for (int j = 0; j < kJointCount; ++j) {
    JointData& jd = b.joint[static_cast<size_t>(j)];
    // Cycles through the four states: with seed 0 joints 0, 4, 8 and so on are not tracked, while
    // seed 1 starts with state 1. Each body thus mixes long and short joint records.
    jd.trackingState = static_cast<TrackingState>((j + static_cast<int>(seed)) % 4);
    jd.kinectPos = {seed * 0.1f + j * 0.0371f, -0.5f + j * 0.0213f, 1.5f + j * 0.0117f};
    jd.normalRotation = Quaternion::Euler(j * 7.3f + seed, j * 11.1f - 40.0f, j * -5.7f + 20.0f);
  }
  return b;
}

TEST(BodyModelText, WorkedLineOfOneUntrackedBody) {
  const std::vector<BodyData> bodies(1, BodyData(kJointCount));
  const std::string line = Write(bodies);
  // Seven header fields come first: the tag, time, body count, joint count and three scale parts.
  // An untracked body adds a single 0.
  EXPECT_EQ(line, "k4b;5000000;1;32;-1;-1;1;0");

  std::vector<BodyData> read;
  uint64_t time = 0;
  EXPECT_EQ(SetBodyFrameFromCsv(line, ";", read, Matrix4x4::identity, false, time), 1);
  EXPECT_EQ(time, 5000000u);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_FALSE(read[0].bIsTracked);
  EXPECT_EQ(read[0].liTrackingID, 0u);
}

TEST(BodyModelText, WriterTokens) {
  std::vector<BodyData> bodies(2, BodyData(kJointCount));
  bodies[1].bIsTracked = true;
  // This id is 2 to the power of 56, so it is damaged if it passes through 32 bits.
  bodies[1].liTrackingID = 72057594037927936ull;
  std::string expected = "k4b;5000000;2;32;-1;2;0;0;1;72057594037927936";
  // An untracked joint writes its state alone, with no position or rotation behind it.
  for (int j = 0; j < kJointCount; ++j) expected += ";0";
  // Scale components are truncated toward zero.
  EXPECT_EQ(Write(bodies, Vector3(-1.9f, 2.7f, 0.5f)), expected);

  bodies[1].joint[3].trackingState = TrackingState::HighConf;
  bodies[1].joint[3].kinectPos = {0.12345f, -1.5f, 2.0f};
  const std::string line = Write(bodies, kSensorScale, '\t');
  // A tracked joint writes its state, three position parts and three rotation angles, with three
  // decimals: 0.12345 becomes 0.123.
  EXPECT_NE(line.find("\t0\t0\t0\t3\t0.123\t-1.500\t2.000\t0.000\t0.000\t0.000\t0\t"), std::string::npos) << line;
  EXPECT_NE(line.back(), '\t');

  // Only the first bodyCount bodies are written, and never more than the array holds.
  float t = 0;
  EXPECT_EQ(GetBodyFrameAsCsv(bodies, 1, 7, kSensorScale, t, ';'), "k4b;7;1;32;-1;-1;1;0");
  // With no bodies the header still stands, but the reader rejects such a line.
  EXPECT_EQ(GetBodyFrameAsCsv(bodies, 0, 7, kSensorScale, t, ';'), "k4b;7;0;32;-1;-1;1");
  // The count in the header is the number of bodies written, 0 here, and not the 3 asked for.
  EXPECT_EQ(GetBodyFrameAsCsv({}, 3, 7, kSensorScale, t, ';'), "k4b;7;0;32;-1;-1;1");
}

TEST(BodyModelText, RoundTripKeepsIdsStatesPositionsAndRotations) {
  // The untracked body in second place has a one-field record, so the bodies behind it come out
  // right only if the reader skips exactly that field.
  const std::vector<BodyData> bodies = {MakeBody(11, 0), BodyData(kJointCount), MakeBody(12, 1), MakeBody(13, 2)};
  for (char d : {';', '\t'}) {
    const std::string line = Write(bodies, Vector3::one, d);
    std::vector<BodyData> read;
    ASSERT_EQ(Read(line, read, false, Matrix4x4::identity, std::string(1, d)), 4);
    for (size_t i = 0; i < bodies.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(read[i].bIsTracked, bodies[i].bIsTracked);
      EXPECT_EQ(read[i].liTrackingID, bodies[i].liTrackingID);
      if (!bodies[i].bIsTracked) continue;
      for (int j = 0; j < kJointCount; ++j) {
        const JointData& w = bodies[i].joint[static_cast<size_t>(j)];
        const JointData& r = read[i].joint[static_cast<size_t>(j)];
        EXPECT_EQ(r.trackingState, w.trackingState);
        if (w.trackingState == TrackingState::NotTracked) {
          // The line holds no position for this joint, and the list was empty before, so the
          // initial zero remains.
          EXPECT_EQ(r.kinectPos, Vector3::zero);
          continue;
        }
        // Three decimals allow a rounding error of 0.0005; the limit leaves a little room for
        // float arithmetic.
        EXPECT_NEAR(r.kinectPos.x, w.kinectPos.x, 0.0006f);
        EXPECT_NEAR(r.kinectPos.y, w.kinectPos.y, 0.0006f);
        EXPECT_NEAR(r.kinectPos.z, w.kinectPos.z, 0.0006f);
        EXPECT_LT(Quaternion::Angle(r.normalRotation, w.normalRotation), 0.05f) << "joint " << j;
        EXPECT_EQ(r.position, r.kinectPos);  // identity matrix, scale (1, 1, 1)
      }
      // The reader derives the rest from what it read.
      const JointData& pelvis = read[i].joint[0];
      EXPECT_EQ(read[i].position, pelvis.position);
      EXPECT_EQ(read[i].normalRotation, pelvis.normalRotation);
      EXPECT_EQ(read[i].mirroredRotation, pelvis.mirroredRotation);
      EXPECT_EQ(pelvis.orientation, Quaternion::identity);
      const Vector3 e = read[i].joint[5].normalRotation.EulerAngles();
      // The mirrored rotation keeps the x angle and negates those about y and z.
      EXPECT_LT(Quaternion::Angle(read[i].joint[5].mirroredRotation, Quaternion::Euler(e.x, -e.y, -e.z)), 0.01f);
    }
  }
}

// One tracked body (id 5), joints given as (state, x, y, z); joints beyond the list are state 0.
std::string LineWithJoints(const std::vector<std::vector<std::string>>& joints, const std::string& jointCount = "32",
                           const std::string& scale = "-1;-1;1") {
  // The scale goes in as one token that already contains the delimiter, so it still becomes three
  // fields.
  std::vector<std::string> t = {"k4b", "100", "1", jointCount, scale, "1", "5"};
  for (const auto& j : joints) {
    for (const auto& s : j) t.push_back(s);
    // A joint with a position also needs three rotation fields, or the records behind it would
    // shift.
    if (j.size() > 1) t.insert(t.end(), {"0", "0", "0"});
  }
  return Join(t);
}

TEST(BodyModelText, ScaleNegatesXAndYOnlyAndMatrixPlacesJoints) {
  // The scale's z is negative on purpose: the checks show that it doesn't flip the depth.
  const std::string line = LineWithJoints({{"2", "0.5", "0.25", "2"}, {"1", "-1", "2", "3"}}, "2", "-1;-1;-1");
  std::vector<BodyData> bodies;
  ASSERT_EQ(Read(line, bodies), 1);
  EXPECT_EQ(bodies[0].joint[0].position, Vector3(-0.5f, -0.25f, 2));
  EXPECT_EQ(bodies[0].joint[1].position, Vector3(1, -2, 3));
  // `kinectPos` keeps the numbers as read; scale and matrix affect `position` only.
  EXPECT_EQ(bodies[0].joint[1].kinectPos, Vector3(-1, 2, 3));
  // Joint 1 minus its parent, joint 0: (1, -2, 3) - (-0.5, -0.25, 2) = (1.5, -1.75, 1).
  EXPECT_EQ(bodies[0].joint[1].direction, Vector3(1.5f, -1.75f, 1));

  const Matrix4x4 m = Matrix4x4::TRS({0, 1, 0}, Quaternion::Euler(0, 90, 0), Vector3::one);
  ASSERT_EQ(Read(line, bodies, false, m), 1);
  const Vector3 p = bodies[0].joint[0].position;
  // The scale's signs are applied first and the matrix after that.
  const Vector3 expected = m.MultiplyPoint3x4({-0.5f, -0.25f, 2});
  EXPECT_NEAR(p.x, expected.x, 1e-5f);
  // Turning about y leaves the height alone and the matrix adds 1: -0.25 + 1 = 0.75.
  EXPECT_NEAR(p.y, 0.75f, 1e-5f);
  EXPECT_NEAR(p.z, expected.z, 1e-5f);
  EXPECT_EQ(bodies[0].position, p);
}

TEST(BodyModelText, IgnoreZUsesPelvisDepth) {
  const std::string line = LineWithJoints({{"2", "0", "0", "2"}, {"2", "0", "1", "2.5"}, {"1", "1", "1", "3"}}, "3");
  std::vector<BodyData> bodies;
  ASSERT_EQ(Read(line, bodies, true), 1);
  EXPECT_EQ(bodies[0].joint[0].position.z, 2.0f);
  // The joint's own depth of 2.5 is replaced by the pelvis depth of 2, while `kinectPos` below
  // still holds 2.5.
  EXPECT_EQ(bodies[0].joint[1].position.z, 2.0f);
  EXPECT_EQ(bodies[0].joint[2].position.z, 2.0f);
  EXPECT_EQ(bodies[0].joint[1].kinectPos.z, 2.5f);
  EXPECT_EQ(bodies[0].joint[2].kinectPos.z, 3.0f);
}

TEST(BodyModelText, JointCount25ReadsOnlyFirstJointsOfEveryBody) {
  std::vector<BodyData> bodies = {MakeBody(1, 1), MakeBody(2, 2)};
  const std::string full = Write(bodies, Vector3::one);
  std::vector<BodyData> read;
  // Fills all 32 joints first, so the shorter line below meets a list with old values in it.
  ASSERT_EQ(Read(full, read), 2);

  // The same bodies with only 25 joint records each.
  std::vector<std::string> t = {"k4b", "100", "2", "25", "1", "1", "1"};
  for (const BodyData& b : bodies) {
    t.insert(t.end(), {"1", std::to_string(b.liTrackingID)});
    for (int j = 0; j < 25; ++j) {
      const JointData& jd = b.joint[static_cast<size_t>(j)];
      t.push_back(std::to_string(static_cast<int>(jd.trackingState)));
      if (jd.trackingState != TrackingState::NotTracked) {
        for (float v : {jd.kinectPos.x, jd.kinectPos.y, jd.kinectPos.z}) t.push_back(std::to_string(v));
        t.insert(t.end(), {"0", "0", "0"});
      }
    }
  }
  // Body 1 was made with seed 2, so joint 27 had state (27 + 2) % 4 = 1 and a position was read
  // for it.
  const Vector3 kept = read[1].joint[27].kinectPos;
  ASSERT_EQ(Read(Join(t), read), 2);
  for (size_t i = 0; i < 2; ++i) {
    for (int j = 0; j < kJointCount; ++j) {
      // Joints 25 to 31 are not on the line and must be set to not tracked, or old data would pass
      // as current.
      const auto expected = j < 25 ? bodies[i].joint[static_cast<size_t>(j)].trackingState : TrackingState::NotTracked;
      EXPECT_EQ(read[i].joint[static_cast<size_t>(j)].trackingState, expected) << i << "/" << j;
    }
    // Joint 24 is the last one on the line; a match here shows that no field was lost or read
    // twice.
    EXPECT_NEAR(read[i].joint[24].kinectPos.x, bodies[i].joint[24].kinectPos.x, 1e-5f);
  }
  // Unread joints of a reused body keep their previous values apart from the state.
  EXPECT_EQ(read[1].joint[27].kinectPos, kept);
}

TEST(BodyModelText, BodyCountBeyondLineEnd) {
  std::vector<BodyData> bodies(3, BodyData(kJointCount));
  bodies[0].liTrackingID = 77;
  bodies[0].bIsTracked = true;
  // Announces three bodies but holds two untracked ones.
  EXPECT_EQ(Read("k4b;100;3;32;-1;-1;1;0;0", bodies), 0);
  EXPECT_FALSE(bodies[0].bIsTracked);  // already overwritten
  EXPECT_EQ(bodies[0].liTrackingID, 0u);

  // A huge count on a short line fails without growing the list to that count.
  std::vector<BodyData> fresh;
  // The count fits into 32 bits, so only the length of the line can hold it back; two fields
  // follow the header, hence at most two bodies.
  EXPECT_EQ(Read("k4b;100;4000000000;32;-1;-1;1;0;0", fresh), 0);
  EXPECT_LE(fresh.size(), 2u);
}

// A line of more bodies than the user slots is refused, however short its records: a list of
// 2-byte untracked records must not grow the body list (about 3.4 KB a body) for good.
TEST(BodyModelText, BodyCountAboveTheTrackingLimitIsRefused) {
  const auto untracked = [](int count) {
    std::string line = "k4b;100;" + std::to_string(count) + ";32;-1;-1;1";
    for (int i = 0; i < count; ++i) line += ";0";
    return line;
  };
  std::vector<BodyData> bodies;
  EXPECT_EQ(Read(untracked(Constants::MaxBodyCount), bodies), Constants::MaxBodyCount);
  std::vector<BodyData> flood;
  EXPECT_EQ(Read(untracked(Constants::MaxBodyCount + 1), flood), 0);
  EXPECT_EQ(Read(untracked(20000), flood), 0);
  EXPECT_TRUE(flood.empty());
}

TEST(BodyModelText, RejectedLines) {
  struct Case {
    std::string line, delim;
    uint64_t time;
  };
  // The expected time shows how far the reader got. An empty line, an empty delimiter and a header
  // of six fields fail before the time is read and give 0; with seven fields the time is stored
  // even if a later check fails. The tag is case-sensitive, and a time, body count or joint count
  // of 0 is refused.
  const std::vector<Case> cases = {
      {"", ";", 0},
      {"k4b;100;1;32;-1;-1;1;0", "", 0},
      {"k4b;100;1;32;-1;-1", ";", 0},
      {"k4c;100;1;32;-1;-1;1;0", ";", 100},  // the time is stored before the checks
      {"K4B;100;1;32;-1;-1;1;0", ";", 100},
      {"k4b;100;0;32;-1;-1;1", ";", 100},
      {"k4b;100;1;0;-1;-1;1;0", ";", 100},
      {"k4b;0;1;32;-1;-1;1;0", ";", 0},
      {"k4b;x;1;32;-1;-1;1;0", ";", 0},
      {"k4b;100;-1;32;-1;-1;1;0", ";", 100},
      {"k4b;100;1;32;-1;-1;1", ";", 100},  // no body record at all
  };
  for (const Case& c : cases) {
    std::vector<BodyData> bodies;
    // Preset to a value that no case expects, so a reader that leaves the time untouched is
    // noticed.
    uint64_t time = 12345;
    EXPECT_EQ(SetBodyFrameFromCsv(c.line, c.delim, bodies, Matrix4x4::identity, false, time), 0) << c.line;
    EXPECT_EQ(time, c.time) << c.line;
  }
}

TEST(BodyModelText, LenientNumbersAndDelimiterSets) {
  // Bad tokens read as 0; floats take white space, signs and exponents; a 0 id untracks the body.
  const std::string line = "k4b; 100 ;2;2;-1;-1;1;1;9;2; 2.5e-1 ;+1;abc;nan;0;0;x;1;0";
  std::vector<BodyData> bodies;
  ASSERT_EQ(Read(line, bodies), 2);
  EXPECT_TRUE(bodies[0].bIsTracked);
  EXPECT_EQ(bodies[0].liTrackingID, 9u);
  EXPECT_EQ(bodies[0].joint[0].kinectPos, Vector3(0.25f, 1, 0));
  EXPECT_EQ(bodies[0].joint[0].normalRotation, Quaternion::Euler(0, 0, 0));
  EXPECT_EQ(bodies[0].joint[1].trackingState, TrackingState::NotTracked);
  EXPECT_FALSE(bodies[1].bIsTracked);
  EXPECT_EQ(bodies[1].liTrackingID, 0u);

  // Every character of the delimiter string splits; empty tokens are kept.
  EXPECT_EQ(Read("k4b,100;2;32,1;1;1,0;0", bodies, false, Matrix4x4::identity, ";,"), 2);
  // The empty field reads as 0 and stands for an untracked body. If it were dropped, one record
  // would be left for two bodies and the result would be 0.
  EXPECT_EQ(Read("k4b;100;2;32;1;1;1;;0", bodies), 2);
}

TEST(BodyModelText, HostileJointCounts) {
  // More than 32 joint records: the surplus is skipped, the next body still lines up.
  std::vector<std::string> t = {"k4b", "100", "2", "34", "1", "1", "1", "1", "8"};
  // Each record has seven fields and x holds the joint number, so a misplaced record is easy to
  // spot.
  for (int j = 0; j < 34; ++j) t.insert(t.end(), {"2", std::to_string(j), "0", "1", "0", "0", "0"});
  t.insert(t.end(), {"1", "9", "2", "7", "7", "7", "0", "0", "0"});
  std::vector<BodyData> bodies;
  ASSERT_EQ(Read(Join(t), bodies), 2);
  EXPECT_EQ(bodies[0].joint[31].kinectPos.x, 31.0f);
  // The second body is found only if the reader passes over all 34 x 7 = 238 joint fields,
  // including those of the two joints it can't store.
  EXPECT_EQ(bodies[1].liTrackingID, 9u);
  EXPECT_EQ(bodies[1].joint[0].kinectPos, Vector3(7, 7, 7));

  // A huge joint count reads the joint records the line has and stops at its end.
  std::vector<BodyData> fresh;
  ASSERT_EQ(Read("k4b;100;1;2147483647;1;1;1;1;8;2;1;2;3;0;0;0;1", fresh), 1);
  EXPECT_EQ(fresh[0].joint[0].kinectPos, Vector3(1, 2, 3));
  // The line ends right after this joint's state, which is kept even though its position and
  // rotation are missing.
  EXPECT_EQ(fresh[0].joint[1].trackingState, TrackingState::Inferred);
  EXPECT_EQ(fresh[0].joint[2].trackingState, TrackingState::NotTracked);

  // A negative joint count reads no joints and marks them all not tracked.
  ASSERT_EQ(Read("k4b;100;1;-3;1;1;1;1;8;2;1;1;1;0;0;0", bodies), 1);
  EXPECT_EQ(bodies[0].joint[0].trackingState, TrackingState::NotTracked);
  EXPECT_EQ(bodies[0].joint[31].trackingState, TrackingState::NotTracked);
}

TEST(BodyModelText, ShortListIsReplacedByNewBodies) {
  std::vector<BodyData> bodies(1, MakeBody(3, 1));
  bodies[0].leftHandState = HandState::Open;
  bodies[0].iBodyIndex = 4;
  ASSERT_EQ(Read("k4b;100;2;32;1;1;1;0;0", bodies), 2);
  ASSERT_EQ(bodies.size(), 2u);
  // The list had one body and the line has two, so all bodies are made anew; even the first one
  // loses its hand state and index.
  EXPECT_EQ(bodies[0].leftHandState, HandState::NotTracked);
  EXPECT_EQ(bodies[0].iBodyIndex, 0);
  EXPECT_EQ(bodies[0].joint[5].trackingState, TrackingState::NotTracked);

  // A long enough list is reused: fields the reader never sets keep their values.
  bodies[0].iBodyIndex = 4;
  bodies[0].leftHandState = HandState::Open;
  // One body is announced and the list holds two, so nothing is replaced this time.
  ASSERT_EQ(Read("k4b;100;1;32;1;1;1;0", bodies), 1);
  EXPECT_EQ(bodies[0].iBodyIndex, 4);
  EXPECT_EQ(bodies[0].leftHandState, HandState::Open);
}

}  // namespace
}  // namespace orvane::KinectInterop

namespace orvane::KinectInterop {
namespace {

// Damaged lines (cut short, tokens replaced by junk or extreme numbers) never crash the reader,
// and its result is 0 or the announced count.
TEST(BodyModelText, DamagedLinesAreSafe) {
  const std::vector<BodyData> source = {MakeBody(1, 0), BodyData(kJointCount), MakeBody(2, 3)};
  const std::string good = Write(source);
  std::vector<std::string> tokens;
  // Splits at each delimiter and keeps empty fields; the last token runs to the end of the line.
  for (size_t start = 0;;) {
    const size_t pos = good.find(';', start);
    tokens.push_back(good.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
    if (pos == std::string::npos) break;
    start = pos + 1;
  }
  // Values at or past the limits: 99999999999999999999 exceeds 64 bits, 4294967296 is one more
  // than 32 bits hold, 33 is one more than the joint list, and 1e39 is too large for a float.
  const std::vector<std::string> junk = {"",   "-1",  "99999999999999999999", "4294967296", "33", "1e39",
                                         "nan", "inf", "-0",                   " 3 ",        "\x01", "7"};
  // A fixed seed makes the damaged lines the same in each run, so a failure can be repeated. The
  // unsigned arithmetic wraps around, which is well defined.
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  // Kept across the rounds, so the reader also meets lists left behind by damaged lines.
  std::vector<BodyData> bodies;
  size_t longest = 0;
  for (int round = 0; round < 400; ++round) {
    std::vector<std::string> t = tokens;
    // Keeps between 2 tokens and one more than the full line had; the extra one is an empty field.
    t.resize(2 + next() % t.size());
    for (int m = 0; m < 3; ++m) t[next() % t.size()] = junk[next() % junk.size()];
    const std::string line = Join(t);
    const int count = Read(line, bodies, round % 2 == 0);
    // Only if the count field still has its original value is 3 the one valid nonzero result; junk
    // in that place can announce another count.
    if (t.size() > 2 && t[2] == tokens[2]) {
      EXPECT_TRUE(count == 0 || count == 3) << line;
    }
    EXPECT_GE(count, 0);
    // Each body takes at least one field, so an accepted count can't exceed the number of tokens.
    EXPECT_LE(static_cast<size_t>(count), t.size());
    // The list only grows, and never beyond the longest line read so far.
    longest = std::max(longest, t.size());
    EXPECT_LE(bodies.size(), longest);
  }
}

}  // namespace
}  // namespace orvane::KinectInterop
