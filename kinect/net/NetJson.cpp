/*
 * Converts vectors, the sensor description and the sensor pose to and from JSON. The readers
 * update an existing object: a missing key leaves its field as it was, so the caller's values act
 * as defaults. nlohmann finds these functions by argument-dependent lookup, so each has to stay in
 * the namespace of the type it converts.
 */
#include "kinect/net/NetJson.h"

#include <nlohmann/json.hpp>

#include "kinect/sensors/CameraJson.h"
#include "kinect/sensors/JsonNumbers.h"

namespace orvane {

void to_json(nlohmann::json& j, const Vector3& v) { j = nlohmann::json{{"x", v.x}, {"y", v.y}, {"z", v.z}}; }

void from_json(const nlohmann::json& j, Vector3& v) {
  for (auto [key, field] : {std::pair{"x", &v.x}, std::pair{"y", &v.y}, std::pair{"z", &v.z}}) {
    if (auto it = j.find(key); it != j.end() && !it->is_null()) {
      // Checked first, because get<float> converts any number without a range check of its own.
      JsonNumbers::RequireFloat(*it, key);
      *field = it->get<float>();
    }
  }
}

namespace KinectInterop {

namespace {

// Reads an optional plain value; a missing or null key leaves it unchanged. A value of the wrong
// JSON type makes get_to throw.
template <class T>
void Get(const nlohmann::json& j, const char* key, T& value) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return;
  // Only int fields take this check: the library's own conversion would cut off a fraction or wrap
  // a large number silently.
  if constexpr (std::is_same_v<T, int>) JsonNumbers::RequireInt(*it, key);
  it->get_to(value);
}

// Unlike Get, this tells null from missing: null clears the pointer, while a missing key keeps the
// current object.
template <class T>
void GetShared(const nlohmann::json& j, const char* key, std::shared_ptr<T>& value) {
  auto it = j.find(key);
  if (it == j.end()) return;
  if (it->is_null()) {
    value.reset();
    return;
  }
  // Parsed into a new object and assigned last, so a throw leaves the old pointer in place and
  // other holders of the old object see no change.
  auto v = std::make_shared<T>();
  it->get_to(*v);
  value = std::move(v);
}

// Writes an empty pointer as null, which GetShared reads back as an empty pointer.
template <class T>
nlohmann::json Shared(const std::shared_ptr<T>& v) {
  return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
}

}  // namespace

void to_json(nlohmann::json& j, const NetSensorData& d) {
  j = nlohmann::json{{"sensorType", static_cast<int>(d.sensorType)},
                     {"sensorId", d.sensorId},
                     {"colorImageWidth", d.colorImageWidth},
                     {"colorImageHeight", d.colorImageHeight},
                     {"depthImageWidth", d.depthImageWidth},
                     {"depthImageHeight", d.depthImageHeight},
                     {"depthCamIntr", Shared(d.depthCamIntr)},
                     {"colorCamIntr", Shared(d.colorCamIntr)},
                     {"depth2ColorExtr", Shared(d.depth2ColorExtr)},
                     {"color2DepthExtr", Shared(d.color2DepthExtr)},
                     {"colorImageScale", d.colorImageScale},
                     {"depthImageScale", d.depthImageScale},
                     {"infraredImageScale", d.infraredImageScale},
                     {"sensorSpaceScale", d.sensorSpaceScale},
                     {"sensorPosition", d.sensorPosition},
                     {"sensorRotation", d.sensorRotation},
                     {"sensorRotOffset", d.sensorRotOffset},
                     {"sensorRotFlipZ", d.sensorRotFlipZ},
                     {"sensorRotIgnoreY", d.sensorRotIgnoreY}};
}

void from_json(const nlohmann::json& j, NetSensorData& d) {
  // The enum travels as an integer. Starting from the current value means a missing key casts back
  // to the same type.
  int type = static_cast<int>(d.sensorType);
  Get(j, "sensorType", type);
  d.sensorType = static_cast<DepthSensorPlatform>(type);
  Get(j, "sensorId", d.sensorId);
  Get(j, "colorImageWidth", d.colorImageWidth);
  Get(j, "colorImageHeight", d.colorImageHeight);
  Get(j, "depthImageWidth", d.depthImageWidth);
  Get(j, "depthImageHeight", d.depthImageHeight);
  GetShared(j, "depthCamIntr", d.depthCamIntr);
  GetShared(j, "colorCamIntr", d.colorCamIntr);
  GetShared(j, "depth2ColorExtr", d.depth2ColorExtr);
  GetShared(j, "color2DepthExtr", d.color2DepthExtr);
  Get(j, "colorImageScale", d.colorImageScale);
  Get(j, "depthImageScale", d.depthImageScale);
  Get(j, "infraredImageScale", d.infraredImageScale);
  Get(j, "sensorSpaceScale", d.sensorSpaceScale);
  Get(j, "sensorPosition", d.sensorPosition);
  Get(j, "sensorRotation", d.sensorRotation);
  Get(j, "sensorRotOffset", d.sensorRotOffset);
  Get(j, "sensorRotFlipZ", d.sensorRotFlipZ);
  Get(j, "sensorRotIgnoreY", d.sensorRotIgnoreY);
}

void to_json(nlohmann::json& j, const NetPoseData& d) {
  j = nlohmann::json{{"sensorPosition", d.sensorPosition}, {"sensorRotation", d.sensorRotation},
                     {"sensorPoseTime", d.sensorPoseTime}};
}

void from_json(const nlohmann::json& j, NetPoseData& d) {
  Get(j, "sensorPosition", d.sensorPosition);
  Get(j, "sensorRotation", d.sensorRotation);
  if (auto it = j.find("sensorPoseTime"); it != j.end() && !it->is_null()) {
    // Accepts non-negative integers whether the library stores them as signed or unsigned.
    // Fractions and negatives are refused, since -1 read as uint64_t would become
    // 18446744073709551615.
    if (!it->is_number_unsigned() && !(it->is_number_integer() && it->get<int64_t>() >= 0)) {
      throw std::runtime_error("Number out of range for 'sensorPoseTime'");
    }
    d.sensorPoseTime = it->get<uint64_t>();
  }
}

}  // namespace KinectInterop
}  // namespace orvane
