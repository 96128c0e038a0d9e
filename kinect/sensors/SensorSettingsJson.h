#pragma once
// JSON form of the settings records, as the multi-sensor configuration file holds them: the
// keys are the field names, a missing key gives the field's default, a value of the wrong type
// throws nlohmann::json::exception and a number that does not fit its field std::runtime_error.
#include <memory>

#include <nlohmann/json.hpp>

#include "platform/json/JsonNumbers.h"
#include "kinect/sensors/SensorSettings.h"

namespace orvane {

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(BaseSensorSettings, deviceStreamingMode, deviceIndex, recordingFile,
                                                minDistance, maxDistance)

// A kind's record: the base record's keys and its part's (the part's own to_json / from_json, as
// the kind's source defines them, must be visible where the record is read).
template <class Part>
void to_json(nlohmann::json& j, const SensorSettingsRecord<Part>& record) {
  j = static_cast<const BaseSensorSettings&>(record);
  j.update(nlohmann::json(static_cast<const Part&>(record)));
}
template <class Part>
void from_json(const nlohmann::json& j, SensorSettingsRecord<Part>& record) {
  from_json(j, static_cast<BaseSensorSettings&>(record));
  from_json(j, static_cast<Part&>(record));
}

template <class Record>
std::shared_ptr<BaseSensorSettings> DecodeSettingsRecord(const nlohmann::json& j) {
  JsonNumbers::RequireFit(j, nlohmann::json(Record{}));
  auto record = std::make_shared<Record>();
  from_json(j, *record);
  return record;
}

}  // namespace orvane
