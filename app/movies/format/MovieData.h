#pragma once
// Records of a try-on movie: per captured step the body-frame text line, a JPEG of the colour
// image and the world position of the reference avatar.
#include "engine/ByteArray.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orvane {

// A world-space position (metres, left-handed, Y up).
struct float3 {
  float x = 0;
  float y = 0;
  float z = 0;

  bool operator==(const float3&) const = default;
};

struct BodyAndImageFrame {
  float timeStamp = 0;                 // engine time in seconds, absolute
  ByteArray colorFrameData;            // JPEG of the colour image; copies share its bytes
  std::string bodyFrameData;           // one body-frame text line, ';' between tokens
  float3 rootPosition;                 // reference avatar's world position

  bool operator==(const BodyAndImageFrame&) const = default;
};

// Root object of a movie file.
struct BodyAndImageMovieData {
  std::vector<BodyAndImageFrame> movieFrames;  // capture order, time stamps never decrease
  int32_t colorCameraMode = 0;                 // the booth sensor's colour camera mode
  int32_t movieFramesVersion = 0;              // the frame list's change counter, stored, never interpreted
};

}  // namespace orvane
