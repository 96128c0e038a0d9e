/*
 * Ends a record's poll thread on destruction and converts the camera records to and from JSON. The
 * nlohmann library finds to_json and from_json through the namespace of their argument, so they
 * must stay beside the types. Reading goes through Get, which range-checks a value with the
 * RequireFits overload for its field before storing it.
 */
#include "kinect/sensors/SensorData.h"

#include <nlohmann/json.hpp>

#include "engine/ResetEvent.h"
#include "engine/graphics/ComputeBuffer.h"
#include "engine/graphics/Material.h"
#include "engine/graphics/RenderTexture.h"
#include "engine/graphics/Texture2D.h"
#include "kinect/sensors/CameraJson.h"
#include "kinect/sensors/JsonNumbers.h"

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

namespace {

// Records may come from network peers: a number that does not fit its field is refused.
void RequireFits(const nlohmann::json& v, const char* key, const int&) { JsonNumbers::RequireInt(v, key); }
void RequireFits(const nlohmann::json& v, const char* key, const float&) { JsonNumbers::RequireFloat(v, key); }
void RequireFits(const nlohmann::json& v, const char* key, const std::vector<float>&) {
  // A value that is not an array passes here and is rejected by get_to, which throws a type error.
  if (!v.is_array()) return;
  for (const auto& item : v) JsonNumbers::RequireFloat(item, key);
}

template <typename T>
void Get(const nlohmann::json& j, const char* key, T& value) {
  // A missing or null key leaves the field as it was, so a partial record keeps its defaults.
  if (auto it = j.find(key); it != j.end() && !it->is_null()) {
    RequireFits(*it, key, value);
    it->get_to(value);
  }
}

}  // namespace

void to_json(nlohmann::json& j, const CameraIntrinsics& i) {
  j = nlohmann::json{{"cameraType", i.cameraType}, {"width", i.width},   {"height", i.height},
                     {"ppx", i.ppx},               {"ppy", i.ppy},       {"fx", i.fx},
                     {"fy", i.fy},                 {"distType", static_cast<int>(i.distType)},
                     {"distCoeffs", i.distCoeffs}, {"codx", i.codx},     {"cody", i.cody},
                     {"p2", i.p2},                 {"p1", i.p1},         {"maxRadius", i.maxRadius},
                     {"hFOV", i.hFOV},             {"vFOV", i.vFOV}};
}

void from_json(const nlohmann::json& j, CameraIntrinsics& i) {
  Get(j, "cameraType", i.cameraType);
  Get(j, "width", i.width);
  Get(j, "height", i.height);
  Get(j, "ppx", i.ppx);
  Get(j, "ppy", i.ppy);
  Get(j, "fx", i.fx);
  Get(j, "fy", i.fy);
  // Goes through an int so the number gets the same check as other integers; starting from the
  // current value keeps it when the key is absent.
  int distType = static_cast<int>(i.distType);
  Get(j, "distType", distType);
  i.distType = static_cast<DistortionType>(distType);
  Get(j, "distCoeffs", i.distCoeffs);
  Get(j, "codx", i.codx);
  Get(j, "cody", i.cody);
  Get(j, "p2", i.p2);
  Get(j, "p1", i.p1);
  Get(j, "maxRadius", i.maxRadius);
  Get(j, "hFOV", i.hFOV);
  Get(j, "vFOV", i.vFOV);
}

void to_json(nlohmann::json& j, const CameraExtrinsics& e) {
  j = nlohmann::json{{"rotation", e.rotation}, {"translation", e.translation}};
}

void from_json(const nlohmann::json& j, CameraExtrinsics& e) {
  Get(j, "rotation", e.rotation);
  Get(j, "translation", e.translation);
}

}  // namespace orvane::KinectInterop
