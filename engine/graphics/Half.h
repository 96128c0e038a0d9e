#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>

namespace orvane {

// IEEE 754 binary16 conversions. FloatToHalf rounds to nearest even, keeps subnormals, maps
// values beyond the half range to infinity and keeps NaN a NaN.
std::uint16_t FloatToHalf(float value);
float HalfToFloat(std::uint16_t half);

// FloatToHalf without branches, for loops the compiler vectorises; the same result for every input.
inline std::uint16_t FloatToHalfSelect(float value) {
  const std::uint32_t f = std::bit_cast<std::uint32_t>(value);
  const std::uint32_t sign = (f >> 16) & 0x8000u;
  const std::uint32_t absF = f & 0x7FFFFFFFu;
  // Normal: rebias, then round to nearest even by adding just under half plus the odd bit.
  const std::uint32_t normal = (absF - 0x38000000u + 0x0FFFu + ((absF >> 13) & 1u)) >> 13;
  // Subnormal: adding 0.5 leaves units of 2^-24 in the mantissa, rounded by the hardware.
  const float magic = std::bit_cast<float>(0x3F000000u);
  const std::uint32_t subnormal = std::bit_cast<std::uint32_t>(std::bit_cast<float>(absF) + magic) - 0x3F000000u;
  const std::uint32_t mantissa = absF & 0x007FFFFFu;
  const std::uint32_t special = 0x7C00u | (mantissa ? (0x0200u | (mantissa >> 13)) : 0u);
  std::uint32_t half = absF < 0x38800000u ? subnormal : normal;
  half = absF >= 0x477FF000u ? 0x7C00u : half;
  half = absF >= 0x7F800000u ? special : half;
  return static_cast<std::uint16_t>(sign | half);
}

// FloatToHalf of count values.
inline void FloatsToHalves(const float* in, std::uint16_t* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) out[i] = FloatToHalfSelect(in[i]);
}

}  // namespace orvane
