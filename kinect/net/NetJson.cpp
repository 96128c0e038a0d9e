/*
 * Converts the sensor description and the pose record to JSON and back. Writing and reading are
 * separate lists of the same keys, so a field added to one must be added to the other under the
 * same name. Camera models and extrinsics are optional: they are held by shared pointers and
 * travel as null when absent. Reading updates the record it is given, so whatever the JSON leaves
 * out keeps the value it had before.
 */
#include "kinect/net/NetJson.h"

#include <nlohmann/json.hpp>

#include "kinect/sensors/CameraJson.h"
#include "platform/json/JsonMembers.h"

namespace orvane {

void to_json(nlohmann::json& j, const Vector3& v) { j = nlohmann::json{{"x", v.x}, {"y", v.y}, {"z", v.z}}; }

// Components are read one by one: an object with only "y" leaves x and z as they were in v.
void from_json(const nlohmann::json& j, Vector3& v) {
  JsonMembers::Read(j, "x", v.x);
  JsonMembers::Read(j, "y", v.y);
  JsonMembers::Read(j, "z", v.z);
}

namespace KinectInterop {

namespace {

using JsonMembers::Read;
using JsonMembers::ReadRecord;

// A record that may be absent: null says none.
template <class T>
void ReadShared(const nlohmann::json& j, const char* key, std::shared_ptr<T>& value) {
  // Two cases end here: a key that is present but null clears the pointer, while a key that is
  // missing leaves the current record in place.
  if (!JsonMembers::Find(j, key)) {
    if (j.contains(key)) value.reset();
    return;
  }
  // Read into a new object, so an exception leaves the old record in place, and other holders of
  // the old pointer do not see it change.
  auto read = std::make_shared<T>();
  ReadRecord(j, key, *read);
  value = std::move(read);
}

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

// Fields are assigned in order, so an exception part way leaves the earlier ones already
// overwritten. Decode into a temporary record if the old one must survive a bad message.
void from_json(const nlohmann::json& j, NetSensorData& d) {
  // Starts from the current value, so a missing key casts back to the same platform.
  int type = static_cast<int>(d.sensorType);
  Read(j, "sensorType", type);
  d.sensorType = static_cast<DepthSensorPlatform>(type);
  Read(j, "sensorId", d.sensorId);
  Read(j, "colorImageWidth", d.colorImageWidth);
  Read(j, "colorImageHeight", d.colorImageHeight);
  Read(j, "depthImageWidth", d.depthImageWidth);
  Read(j, "depthImageHeight", d.depthImageHeight);
  ReadShared(j, "depthCamIntr", d.depthCamIntr);
  ReadShared(j, "colorCamIntr", d.colorCamIntr);
  ReadShared(j, "depth2ColorExtr", d.depth2ColorExtr);
  ReadShared(j, "color2DepthExtr", d.color2DepthExtr);
  ReadRecord(j, "colorImageScale", d.colorImageScale);
  ReadRecord(j, "depthImageScale", d.depthImageScale);
  ReadRecord(j, "infraredImageScale", d.infraredImageScale);
  ReadRecord(j, "sensorSpaceScale", d.sensorSpaceScale);
  ReadRecord(j, "sensorPosition", d.sensorPosition);
  ReadRecord(j, "sensorRotation", d.sensorRotation);
  ReadRecord(j, "sensorRotOffset", d.sensorRotOffset);
  Read(j, "sensorRotFlipZ", d.sensorRotFlipZ);
  Read(j, "sensorRotIgnoreY", d.sensorRotIgnoreY);
}

void to_json(nlohmann::json& j, const NetPoseData& d) {
  j = nlohmann::json{{"sensorPosition", d.sensorPosition}, {"sensorRotation", d.sensorRotation},
                     {"sensorPoseTime", d.sensorPoseTime}};
}

// As above, missing keys keep what d held; start from a fresh record if an earlier pose must not
// show through.
void from_json(const nlohmann::json& j, NetPoseData& d) {
  ReadRecord(j, "sensorPosition", d.sensorPosition);
  ReadRecord(j, "sensorRotation", d.sensorRotation);
  Read(j, "sensorPoseTime", d.sensorPoseTime);
}

}  // namespace KinectInterop
}  // namespace orvane
