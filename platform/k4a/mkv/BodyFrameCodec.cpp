/*
 * Stores the bodies of a frame as little-endian bytes: a count, one fixed-size record per body,
 * the map's width and height, then the map as 3-byte runs. The decoder walks a single pointer
 * through the fields in the order the encoder appends them, so a layout change must be made in
 * both functions and in the size constants. It checks the length of the fixed part once before
 * reading it, and each run against the room left in the map.
 */
#include "platform/k4a/mkv/BodyFrameCodec.h"

#include <cmath>
#include <cstring>

namespace orvane::k4a::mkv {
namespace {

// Per joint: position xyz, orientation wxyz (float32 LE), confidence (uint8).
constexpr size_t kJointBytes = 7 * 4 + 1;
// The leading 4 bytes are the body id. The decoder's length check depends on this sum matching
// what the encoder writes per body.
constexpr size_t kBodyBytes = 4 + k4abt::kJointCount * kJointBytes;
constexpr size_t kRunBytes = 3;  // value, run length (uint16 LE, 1..65535)

// Lowest byte first: 0x1234 in 2 bytes becomes 34 12. Bits above `bytes` are dropped.
void PutLe(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
uint32_t GetLe(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

// After a false return `out` may hold part of a payload, so it is usable only on true.
bool EncodeBodyFrame(const k4abt::TrueBodies& frame, std::vector<uint8_t>& out) {
  out.clear();
  if (frame.bodies.size() > kMaxRecordedBodies) return false;
  PutLe(out, static_cast<uint32_t>(frame.bodies.size()), 4);
  for (const k4abt::TrueBody& body : frame.bodies) {
    PutLe(out, body.id, 4);
    for (const k4abt::Joint& j : body.skeleton.joints) {
      for (float f : {j.position.x, j.position.y, j.position.z, j.orientation.w, j.orientation.x, j.orientation.y,
                      j.orientation.z}) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        PutLe(out, v, 4);
      }
      out.push_back(static_cast<uint8_t>(j.confidenceLevel));
    }
  }
  const k4a::Image* map = frame.bodyIndexMap.get();
  if (!map) {
    // Four zero bytes are a width and height of 0, which the decoder reads as no map.
    PutLe(out, 0, 4);
    return true;
  }
  const int w = map->GetWidthPixels(), h = map->GetHeightPixels();
  if (map->GetFormat() != ImageFormat::Custom8 || w > kMaxBodyIndexMapSide || h > kMaxBodyIndexMapSide ||
      map->GetStrideBytes() < w || map->GetSize() < static_cast<size_t>(map->GetStrideBytes()) * h)
    return false;
  PutLe(out, static_cast<uint32_t>(w), 2);
  PutLe(out, static_cast<uint32_t>(h), 2);
  uint8_t value = 0;
  uint32_t run = 0;
  for (int y = 0; y < h; ++y) {
    // Takes only the `w` pixels of each row, leaving stride padding out, while a run may carry on
    // into the next row.
    for (const uint8_t* p = map->Row<uint8_t>(y); p != map->Row<uint8_t>(y) + w; ++p) {
      // A run closes when the value changes or its 16-bit length is full: 70000 equal pixels
      // become runs of 65535 and 4465.
      if (run > 0 && (*p != value || run == 0xFFFF)) {
        out.push_back(value);
        PutLe(out, run, 2);
        run = 0;
      }
      value = *p;
      ++run;
    }
  }
  // The last run has no following pixel to close it.
  if (run > 0) {
    out.push_back(value);
    PutLe(out, run, 2);
  }
  return true;
}

std::shared_ptr<k4abt::TrueBodies> DecodeBodyFrame(const uint8_t* data, size_t size, uint64_t deviceTimestampUsec,
                                                   std::string& error) {
  auto fail = [&](const char* what) {
    error = what;
    return nullptr;
  };
  if (size < 4) return fail("body frame too short");
  const uint32_t count = GetLe(data, 4);
  // The count is bounded first, which keeps the product small. The final 4 bytes are the map's
  // width and height, present even without a map, so the shortest payload is 8 bytes.
  if (count > kMaxRecordedBodies || size < 4 + count * kBodyBytes + 4) return fail("bad body count");
  auto frame = std::make_shared<k4abt::TrueBodies>();
  frame->bodies.resize(count);
  const uint8_t* p = data + 4;
  for (k4abt::TrueBody& body : frame->bodies) {
    body.id = GetLe(p, 4);
    p += 4;
    for (k4abt::Joint& j : body.skeleton.joints) {
      float v[7];
      for (float& f : v) {
        const uint32_t bits = GetLe(p, 4);
        std::memcpy(&f, &bits, 4);
        p += 4;
        if (!std::isfinite(f)) return fail("joint value not finite");
      }
      j.position = {v[0], v[1], v[2]};
      j.orientation = {v[3], v[4], v[5], v[6]};
      // Tested before the cast, so the enumeration never receives a code above High.
      if (*p > static_cast<uint8_t>(k4abt::ConfidenceLevel::High)) return fail("bad joint confidence");
      j.confidenceLevel = static_cast<k4abt::ConfidenceLevel>(*p++);
    }
  }
  const uint8_t* end = data + size;
  const int w = static_cast<int>(GetLe(p, 2)), h = static_cast<int>(GetLe(p + 2, 2));
  p += 4;
  // Only a pair of zeros means no map; a single zero side fails the next test.
  if (w == 0 && h == 0) return p == end ? frame : fail("trailing bytes after the bodies");
  // A remainder that is a multiple of the run size lets the loop below land exactly on `end`.
  if (w <= 0 || h <= 0 || w > kMaxBodyIndexMapSide || h > kMaxBodyIndexMapSide || (end - p) % kRunBytes != 0)
    return fail("bad body-index map");
  auto map = Image::Create(ImageFormat::Custom8, w, h);
  if (!map) return fail("bad body-index map size");
  uint8_t* out = map->GetBuffer();
  size_t left = map->GetSize();
  for (; p != end; p += kRunBytes) {
    const uint32_t run = GetLe(p + 1, 2);
    // A run longer than `left` would write past the map's buffer, and the encoder never emits a
    // run of 0.
    if (run == 0 || run > left) return fail("body-index map runs do not fit the map");
    std::memset(out, p[0], run);
    out += run;
    left -= run;
  }
  if (left != 0) return fail("body-index map runs do not fill the map");
  map->SetDeviceTimestampUsec(deviceTimestampUsec);
  frame->bodyIndexMap = std::move(map);
  return frame;
}

}  // namespace orvane::k4a::mkv
