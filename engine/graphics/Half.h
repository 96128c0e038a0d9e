#pragma once
#include <cstdint>

namespace orvane {

// IEEE 754 binary16 conversions. FloatToHalf rounds to nearest even, keeps subnormals, maps
// values beyond the half range to infinity and keeps NaN a NaN.
std::uint16_t FloatToHalf(float value);
float HalfToFloat(std::uint16_t half);

}  // namespace orvane
