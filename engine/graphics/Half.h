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
  // Infinity stays infinite, a NaN keeps its top mantissa bits and stays quiet.
  const std::uint32_t mantissa = absF & 0x007FFFFFu;
  const std::uint32_t nanBits = (0u - static_cast<std::uint32_t>(mantissa != 0u)) & (0x0200u | (mantissa >> 13));
  // All-ones masks select among the cases.
  const std::uint32_t isSubnormal = 0u - static_cast<std::uint32_t>(absF < 0x38800000u);
  const std::uint32_t isHuge = 0u - static_cast<std::uint32_t>(absF >= 0x477FF000u);
  const std::uint32_t isSpecial = 0u - static_cast<std::uint32_t>(absF >= 0x7F800000u);
  std::uint32_t half = (subnormal & isSubnormal) | (normal & ~isSubnormal);
  half = (0x7C00u & isHuge) | (half & ~isHuge);
  half |= nanBits & isSpecial;
  return static_cast<std::uint16_t>(sign | half);
}

// FloatToHalf of count values into 2 x count bytes (native order, as textures store them); uses
// the processor's conversion instructions where it has them.
void FloatsToHalves(const float* in, std::uint8_t* out, std::size_t count);

}  // namespace orvane
