/*
 * Converts between 32-bit floats and 16-bit halves by working on their bit patterns. Bulk
 * conversion checks the processor once, then takes eight values per step with F16C or falls back
 * to the portable loop. That loop also finishes the remainder of a vector run, so both routes must
 * round alike.
 */
#include "engine/graphics/Half.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#include <immintrin.h>
#define ORVANE_HALF_F16C 1
#endif

namespace orvane {
namespace {

void FloatsToHalvesPortable(const float* in, std::uint8_t* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint16_t h = FloatToHalfSelect(in[i]);
    // The output is a byte pointer that may be unaligned for 16-bit stores, hence memcpy.
    std::memcpy(out + i * 2, &h, 2);
  }
}

#ifdef ORVANE_HALF_F16C
// Round to nearest even, as FloatToHalf; NaNs keep their top mantissa bits and turn quiet there too.
__attribute__((target("avx,f16c"))) void FloatsToHalvesF16c(const float* in, std::uint8_t* out,
                                                              std::size_t count) {
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m128i h = _mm256_cvtps_ph(_mm256_loadu_ps(in + i), _MM_FROUND_TO_NEAREST_INT);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 2), h);
  }
  // Converts the last 0 to 7 values: of 19, two vector steps take 16 and this call takes 3.
  FloatsToHalvesPortable(in + i, out + i * 2, count - i);
}

// AVX and F16C on a processor whose system saves the vector registers.
bool DetectF16c() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const unsigned needed = (1u << 27) | (1u << 28) | (1u << 29);  // OSXSAVE, AVX, F16C
  // This test must come before xgetbv, which is an illegal instruction unless the system has
  // enabled OSXSAVE.
  if ((c & needed) != needed) return false;
  unsigned lo = 0, hi = 0;
  __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  // Bits 1 and 2 say that the system saves the SSE and AVX register state; both are needed.
  return (lo & 6u) == 6u;
}

bool HasF16c() {
  static const bool has = DetectF16c();
  return has;
}
#endif

}  // namespace

void FloatsToHalves(const float* in, std::uint8_t* out, std::size_t count) {
#ifdef ORVANE_HALF_F16C
  if (HasF16c()) return FloatsToHalvesF16c(in, out, count);
#endif
  FloatsToHalvesPortable(in, out, count);
}

std::uint16_t FloatToHalf(float value) {
  const std::uint32_t f = std::bit_cast<std::uint32_t>(value);
  const std::uint32_t sign = (f >> 16) & 0x8000u;
  const std::uint32_t absF = f & 0x7FFFFFFFu;

  if (absF >= 0x7F800000u) {  // infinity or NaN
    const std::uint32_t mantissa = absF & 0x007FFFFFu;
    // The 0x0200 bit keeps the mantissa nonzero. A NaN with only low mantissa bits set would
    // otherwise shift down to 0 and become infinity.
    return static_cast<std::uint16_t>(sign | 0x7C00u | (mantissa ? (0x0200u | (mantissa >> 13)) : 0u));
  }
  // The bound is 65520, midway between 65504 and 65536; the tie goes to infinity.
  if (absF >= 0x477FF000u) return static_cast<std::uint16_t>(sign | 0x7C00u);  // rounds past 65504
  if (absF < 0x38800000u) {                                                       // subnormal half or zero
    if (absF < 0x33000000u) return static_cast<std::uint16_t>(sign);             // below half of the smallest
    const std::uint32_t exponent = absF >> 23;
    const std::uint32_t mantissa = (absF & 0x007FFFFFu) | 0x00800000u;
    const std::uint32_t shift = 126u - exponent;  // 14 .. 24
    std::uint32_t half = mantissa >> shift;
    const std::uint32_t rest = mantissa & ((1u << shift) - 1u);
    const std::uint32_t halfway = 1u << (shift - 1u);
    // Ties go to the even value. An input of exactly 2^-25 has shift 24, half 0 and rest equal to
    // halfway, so it stays 0. Rounding up from 0x3FF gives 0x400, the smallest normal half.
    if (rest > halfway || (rest == halfway && (half & 1u))) ++half;
    return static_cast<std::uint16_t>(sign | half);
  }
  // Normal: rebias the exponent and round the mantissa to 10 bits.
  std::uint32_t half = ((absF - 0x38000000u) >> 13);
  const std::uint32_t rest = absF & 0x1FFFu;
  // A carry out of the mantissa moves into the exponent, as it should: the float just below 2.0
  // gives 0x3FFF, rounds up to 0x4000 and so becomes 2.0.
  if (rest > 0x1000u || (rest == 0x1000u && (half & 1u))) ++half;
  return static_cast<std::uint16_t>(sign | half);
}

float HalfToFloat(std::uint16_t h) {
  const std::uint32_t sign = static_cast<std::uint32_t>(h & 0x8000u) << 16;
  const std::uint32_t exponent = (h >> 10) & 0x1Fu;
  std::uint32_t mantissa = h & 0x3FFu;
  std::uint32_t f;
  if (exponent == 0x1Fu) {
    f = sign | 0x7F800000u | (mantissa << 13);
  } else if (exponent != 0) {
    // 112 is the difference of the exponent biases, 127 - 15: 0x3C00 has exponent 15, which
    // becomes 127, or 1.0.
    f = sign | ((exponent + 112u) << 23) | (mantissa << 13);
  } else if (mantissa == 0) {
    f = sign;
  } else {  // subnormal: normalise
    // Each shift towards the implicit leading bit lowers the exponent by one. For 0x0001 ten
    // shifts leave e = 103, which is 2^-24.
    std::uint32_t e = 113u;
    while ((mantissa & 0x400u) == 0) {
      mantissa <<= 1;
      --e;
    }
    f = sign | (e << 23) | ((mantissa & 0x3FFu) << 13);
  }
  return std::bit_cast<float>(f);
}

}  // namespace orvane
