#pragma once
// Recorded body-frame lines for the CLI tests.
#include <cstdint>
#include <string>
#include <vector>

#include "kinect/BodyData.h"
#include "kinect/KinectInterop.h"

namespace orvane::clitest {

// One recorded line with the given tracked bodies (ids) at 2 m in front of the sensor, body k
// 0.3 m x k to the side.
inline std::string Line(const std::vector<uint64_t>& ids, uint64_t time) {
  using namespace KinectInterop;
  std::vector<BodyData> bodies;
  for (uint64_t id : ids) {
    BodyData body(kJointCount);
    body.liTrackingID = id;
    body.bIsTracked = true;
    for (auto& j : body.joint) {
      j.trackingState = TrackingState::Tracked;
      j.kinectPos = Vector3(0.3f * static_cast<float>(id), 0.1f, 2.0f);
    }
    bodies.push_back(body);
  }
  float t = 0;
  return GetBodyFrameAsCsv(bodies, static_cast<uint32_t>(bodies.size()), time, Vector3(-1, -1, 1), t, ';');
}

}  // namespace orvane::clitest
