#pragma once
// Which node of a model plays which humanoid bone (by node name, so one definition serves
// every model built on the same skeleton), and the limits of each muscle.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/rig/HumanBones.h"

namespace orvane {

struct MuscleLimit {
  float minDeg;
  float maxDeg;
};

struct RigDefinition {
  // Node name per humanoid bone id; empty = not mapped.
  std::array<std::string, kHumanBoneCount> boneNames;
  // One entry per muscle of MuscleTable(), starting at the table's limits.
  std::vector<MuscleLimit> muscleLimits;

  RigDefinition();

  const std::string& NodeName(HumanBone bone) const { return boneNames[static_cast<int>(bone)]; }
  void Map(HumanBone bone, std::string nodeName) { boneNames[static_cast<int>(bone)] = std::move(nodeName); }
  bool MapsRequiredBones() const;

  // Text form, one entry a line ('#' starts a comment line):
  //   bone <HumanBone> <node name to the end of the line>
  //   limit <min degrees> <max degrees> <muscle name to the end of the line>
  std::string ToText() const;
  // nullopt and `error` ("line N: ...") for an unknown bone or muscle, a bad number, min >= 0,
  // max <= 0, a node name over 256 bytes or a text over 1 MB.
  static std::optional<RigDefinition> Parse(std::string_view text, std::string* error = nullptr);
};

}  // namespace orvane
