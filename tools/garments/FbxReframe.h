#pragma once
// Rewrites a binary FBX file of version 7500 (64-bit record offsets) as version 7400 (32-bit
// offsets) with deflate-compressed arrays: the library's reader refuses the 7500 files its own
// writer makes, and compressed arrays keep the committed files small.
#include <cstdint>
#include <optional>
#include <vector>

namespace orvane::garments {

std::optional<std::vector<std::uint8_t>> ReframeFbx7400(const std::vector<std::uint8_t>& fbx7500);

}  // namespace orvane::garments
