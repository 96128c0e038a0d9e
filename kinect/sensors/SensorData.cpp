#include "kinect/sensors/SensorData.h"

#include <nlohmann/json.hpp>

#include "engine/ResetEvent.h"
#include "engine/graphics/ComputeBuffer.h"
#include "engine/graphics/Material.h"
#include "engine/graphics/RenderTexture.h"
#include "engine/graphics/Texture2D.h"
#include "kinect/sensors/CameraJson.h"
#include "platform/json/JsonMembers.h"

namespace orvane::KinectInterop {

// Defined here because the header only forward-declares some types held by unique_ptr, and
// creating or destroying those members needs the complete types.
SensorData::SensorData() = default;

SensorData::~SensorData() {
  // A record is dropped only after the manager joined its poll thread; never leave one running.
  if (pollFramesThread && pollFramesThread->joinable()) {
    // The stop signal must precede the join, which blocks until the thread ends.
    if (threadStopEvent) threadStopEvent->Set();
    pollFramesThread->join();
  }
}

using JsonMembers::Read;

void to_json(nlohmann::json& j, const CameraIntrinsics& i) {
  j = nlohmann::json{{"cameraType", i.cameraType}, {"width", i.width},   {"height", i.height},
                     {"ppx", i.ppx},               {"ppy", i.ppy},       {"fx", i.fx},
                     {"fy", i.fy},                 {"distType", static_cast<int>(i.distType)},
                     {"distCoeffs", i.distCoeffs}, {"codx", i.codx},     {"cody", i.cody},
                     {"p2", i.p2},                 {"p1", i.p1},         {"maxRadius", i.maxRadius},
                     {"hFOV", i.hFOV},             {"vFOV", i.vFOV}};
}

void from_json(const nlohmann::json& j, CameraIntrinsics& i) {
  Read(j, "cameraType", i.cameraType);
  Read(j, "width", i.width);
  Read(j, "height", i.height);
  Read(j, "ppx", i.ppx);
  Read(j, "ppy", i.ppy);
  Read(j, "fx", i.fx);
  Read(j, "fy", i.fy);
  int distType = static_cast<int>(i.distType);
  Read(j, "distType", distType);
  i.distType = static_cast<DistortionType>(distType);
  Read(j, "distCoeffs", i.distCoeffs);
  Read(j, "codx", i.codx);
  Read(j, "cody", i.cody);
  Read(j, "p2", i.p2);
  Read(j, "p1", i.p1);
  Read(j, "maxRadius", i.maxRadius);
  Read(j, "hFOV", i.hFOV);
  Read(j, "vFOV", i.vFOV);
}

void to_json(nlohmann::json& j, const CameraExtrinsics& e) {
  j = nlohmann::json{{"rotation", e.rotation}, {"translation", e.translation}};
}

void from_json(const nlohmann::json& j, CameraExtrinsics& e) {
  Read(j, "rotation", e.rotation);
  Read(j, "translation", e.translation);
}

}  // namespace orvane::KinectInterop
