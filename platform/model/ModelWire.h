#pragma once
// ModelData as bytes, to hand a model from the reader program to the importer. Decoding treats
// the bytes as hostile: every count is checked against the bytes left.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/model/ModelData.h"

namespace orvane {

std::vector<std::uint8_t> EncodeModelData(const ModelData& model);
bool DecodeModelData(std::span<const std::uint8_t> bytes, ModelData& out, std::string& error);

}  // namespace orvane
