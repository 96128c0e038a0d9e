#include "kinect/shaders/SensorImageKernels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace orvane::KinectShaders {
namespace {

inline uint8_t ToByte(float v) {
  v = v < 0.0f ? 0.0f : (1.0f < v ? 1.0f : v);  // std::clamp by value, which the vectoriser takes
  return static_cast<uint8_t>(v * 255.0f + 0.5f);
}

inline void Put(uint8_t* px, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  px[0] = r;
  px[1] = g;
  px[2] = b;
  px[3] = a;
}

// Share of the in-range points nearer than `depth`, turned into brightness (1 nearest).
inline float Nearness(int depth, int totalPoints, std::span<const int32_t> histMap) {
  if (totalPoints <= 0 || depth < 0 || depth >= kHistLength || static_cast<std::size_t>(depth) >= histMap.size()) {
    return 1.0f;
  }
  return 1.0f - std::clamp(static_cast<float>(histMap[depth]) / static_cast<float>(totalPoints), 0.0f, 1.0f);
}

inline bool InRange(int d, int minDepth, int maxDepth) { return d != 0 && d >= minDepth && d <= maxDepth; }

void ClampRows(ImageSize size, int& y0, int& y1) {
  y0 = std::max(y0, 0);
  y1 = std::min(y1, std::max(size.texResY, 0));
}

// Four lanes, which the compiler maps to the processor's vectors.
typedef float Float4 __attribute__((vector_size(16)));
typedef uint32_t Uint4 __attribute__((vector_size(16)));
typedef int32_t Int4 __attribute__((vector_size(16)));

// Pixels are unpacked and written in runs of this many, from buffers on the stack.
constexpr int kRun = 256;

// Calls run(first pixel index, x of the run, run length) over the runs of rows y0..y1-1.
template <class Run>
void ForRuns(ImageSize size, int y0, int y1, const Run& run) {
  ClampRows(size, y0, y1);
  for (int y = y0; y < y1; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * size.texResX;
    for (int x = 0; x < size.texResX; x += kRun) run(row + x, std::min(kRun, size.texResX - x));
  }
}

// The n 16-bit values from index `first` as 2 x n bytes in native order: the buffer's own bytes
// where it holds them all on a little-endian machine, else unpacked into `scratch`.
const unsigned char* UShortBytes(std::span<const uint32_t> packed, std::size_t first, int n, uint16_t* scratch) {
  if (std::endian::native == std::endian::little && first + static_cast<std::size_t>(n) <= packed.size() * 2) {
    return reinterpret_cast<const unsigned char*>(packed.data()) + first * 2;
  }
  UnpackUShorts(packed, first, n, scratch);
  return reinterpret_cast<const unsigned char*>(scratch);
}

inline int LoadUShort(const unsigned char* bytes, int k) {
  uint16_t v;
  std::memcpy(&v, bytes + k * 2, 2);
  return v;
}

// Four bytes r, g, b, a in memory order as one word.
inline uint32_t PackRgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  if constexpr (std::endian::native == std::endian::little) return r | g << 8 | b << 16 | a << 24;
  return a | b << 8 | g << 16 | r << 24;
}

}  // namespace

void UnpackUShorts(std::span<const uint32_t> packed, std::size_t first, int count, uint16_t* out) {
  const std::size_t n = static_cast<std::size_t>(std::max(count, 0));
  const std::size_t available = packed.size() * 2;
  const std::size_t inside = first >= available ? 0 : std::min(n, available - first);
  if constexpr (std::endian::native == std::endian::little) {
    // Low half first is the memory order of the values.
    if (inside) std::memcpy(out, reinterpret_cast<const unsigned char*>(packed.data()) + first * 2, inside * 2);
  } else {
    for (std::size_t k = 0; k < inside; ++k) {
      const std::size_t i = first + k;
      out[k] = static_cast<uint16_t>(packed[i >> 1] >> ((i & 1) * 16));
    }
  }
  for (std::size_t k = inside; k < n; ++k) out[k] = 0;
}

void UnpackBytes(std::span<const uint32_t> packed, std::size_t first, int count, uint8_t* out) {
  const std::size_t n = static_cast<std::size_t>(std::max(count, 0));
  const std::size_t available = packed.size() * 4;
  const std::size_t inside = first >= available ? 0 : std::min(n, available - first);
  if constexpr (std::endian::native == std::endian::little) {
    if (inside) std::memcpy(out, reinterpret_cast<const unsigned char*>(packed.data()) + first, inside);
  } else {
    for (std::size_t k = 0; k < inside; ++k) {
      const std::size_t i = first + k;
      out[k] = static_cast<uint8_t>(packed[i >> 2] >> ((i & 3) * 8));
    }
  }
  for (std::size_t k = inside; k < n; ++k) out[k] = 255;
}

int CountDepths(std::span<const uint16_t> depth, int lo, int hi, std::span<int> counts) {
  const std::size_t bins = std::min<std::size_t>(counts.size(), kHistLength);
  std::fill(counts.begin(), counts.begin() + static_cast<std::ptrdiff_t>(bins), 0);
  lo = std::max(lo, 1);
  hi = std::min(hi, static_cast<int>(bins) - 1);
  if (lo > hi || depth.empty()) return 0;
  // Four partial histograms, so that runs of equal readings do not wait on one counter, and a
  // bin past the last for readings out of range, so that the loop has no branch.
  constexpr int kParts = 4;
  constexpr int kStride = kHistLength + 1;
  thread_local std::vector<int> parts;
  parts.assign(static_cast<std::size_t>(kParts) * kStride, 0);
  int* p = parts.data();
  const std::size_t n = depth.size();
  const uint16_t* d = depth.data();
  const auto bin = [lo, hi](int v) { return (v >= lo) & (v <= hi) ? v : kHistLength; };
  std::size_t i = 0;
  for (; i + kParts <= n; i += kParts) {
    ++p[bin(d[i])];
    ++p[kStride + bin(d[i + 1])];
    ++p[2 * kStride + bin(d[i + 2])];
    ++p[3 * kStride + bin(d[i + 3])];
  }
  for (; i < n; ++i) ++p[bin(d[i])];
  int total = 0;
  for (int v = lo; v <= hi; ++v) {
    counts[v] = p[v] + p[kStride + v] + p[2 * kStride + v] + p[3 * kStride + v];
    total += counts[v];
  }
  return total;
}

DepthHistPalette::DepthHistPalette(int minDepth, int maxDepth, int totalPoints, std::span<const int32_t> histMap)
    : minDepth_(minDepth), maxDepth_(maxDepth), colors_(kHistLength + 2, 0u) {
  for (int d = 0; d <= kHistLength; ++d) {
    const float t = Nearness(d, totalPoints, histMap);
    const uint8_t rgba[4] = {ToByte(kDepthFarColor[0] + (kDepthNearColor[0] - kDepthFarColor[0]) * t), ToByte(kDepthFarColor[1] + (kDepthNearColor[1] - kDepthFarColor[1]) * t),
                             ToByte(kDepthFarColor[2] + (kDepthNearColor[2] - kDepthFarColor[2]) * t), 255};
    std::memcpy(&colors_[d], rgba, 4);
  }
}

namespace {

// One run of the depth image; every input a value, so that the byte stores alias none of them.
// First the palette index of every pixel (the clear entry out of range), in a loop the compiler
// vectorises, then one lookup per pixel.
void DepthHistRun(const unsigned char* depth, int n, const uint32_t* colors, int lo, int hi, uint8_t* out) {
  constexpr uint16_t kClear = kHistLength + 1;
  uint16_t index[kRun];
  for (int k = 0; k < n; ++k) {
    const int d = LoadUShort(depth, k);
    index[k] = ((d >= lo) & (d <= hi)) ? static_cast<uint16_t>(std::min(d, kHistLength)) : kClear;
  }
#pragma GCC unroll 8
  for (int k = 0; k < n; ++k) std::memcpy(out + k * 4, &colors[index[k]], 4);
}

}  // namespace

void DepthHistPalette::Rows(ImageSize size, std::span<const uint32_t> depthMap, uint8_t* rgba, int y0, int y1) const {
  const int lo = std::max(minDepth_, 1);  // no reading is never in range
  ForRuns(size, y0, y1, [&](std::size_t first, int n) {
    uint16_t scratch[kRun];
    DepthHistRun(UShortBytes(depthMap, first, n, scratch), n, colors_.data(), lo, maxDepth_, rgba + first * 4);
  });
}

void DepthHistImageRows(ImageSize size, int minDepth, int maxDepth, int totalPoints,
                        std::span<const uint32_t> depthMap, std::span<const int32_t> histMap, uint8_t* rgba,
                        int y0, int y1) {
  DepthHistPalette(minDepth, maxDepth, totalPoints, histMap).Rows(size, depthMap, rgba, y0, y1);
}

namespace {

}  // namespace

bool InfraredFixedPoint(float minValue, float range) {
  return range >= 256.0f && minValue >= 0.0f && minValue <= 65535.0f && minValue == std::floor(minValue);
}

int InfraredFixedHalf(int fixed) { return (32768 + fixed / 2) / fixed; }

// Differences past the range are white already; capped so that d + h stays a 16-bit value.
int InfraredFixedCap(float range, int fixed) {
  return std::min(static_cast<int>(std::ceil(range)) + 1, 65535 - InfraredFixedHalf(fixed));
}

uint32_t InfraredFixedGrey(int value, float minValue, float range) {
  const int fixed = static_cast<int>(std::lround(255.0 * 65536.0 / range));
  const int cap = InfraredFixedCap(range, fixed);
  const uint32_t d = static_cast<uint32_t>(std::min(std::max(value - static_cast<int>(minValue), 0), cap));
  return std::min<uint32_t>(((d + static_cast<uint32_t>(InfraredFixedHalf(fixed))) * static_cast<uint32_t>(fixed)) >> 16,
                            255u);
}

namespace {

#if defined(__x86_64__) || defined(__i386__)
// The fixed-point form 32 pixels a step where the processor has AVX2 (checked at run time):
// pixels k0.. up to the last whole step; answers where it stopped.
__attribute__((target("avx2"))) inline __m256i InfraredLevelAvx2(__m256i v, __m256i lo, __m256i top, __m256i h,
                                                                  __m256i mul) {
  __m256i d = _mm256_subs_epu16(v, lo);
  d = _mm256_sub_epi16(d, _mm256_subs_epu16(d, top));
  return _mm256_mulhi_epu16(_mm256_add_epi16(d, h), mul);
}

__attribute__((target("avx2"))) int InfraredFixedAvx2(const unsigned char* ir, int n, int base, int cap, int half,
                                                      int fixed, uint8_t* out) {
  const __m256i lo = _mm256_set1_epi16(static_cast<short>(base));
  const __m256i top = _mm256_set1_epi16(static_cast<short>(cap));
  const __m256i h = _mm256_set1_epi16(static_cast<short>(half));
  const __m256i mul = _mm256_set1_epi16(static_cast<short>(fixed));
  const __m256i opaque = _mm256_set1_epi8(static_cast<char>(0xFF));
  int k = 0;
  for (; k + 32 <= n; k += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ir + k * 2));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ir + k * 2 + 32));
    // The pack works within 128-bit lanes: put the 64-bit quarters back in pixel order.
    const __m256i g = _mm256_permute4x64_epi64(
        _mm256_packus_epi16(InfraredLevelAvx2(a, lo, top, h, mul), InfraredLevelAvx2(b, lo, top, h, mul)), 0xD8);
    const __m256i gg = _mm256_unpacklo_epi8(g, g), ggHi = _mm256_unpackhi_epi8(g, g);
    const __m256i ga = _mm256_unpacklo_epi8(g, opaque), gaHi = _mm256_unpackhi_epi8(g, opaque);
    const __m256i p0 = _mm256_unpacklo_epi16(gg, ga), p1 = _mm256_unpackhi_epi16(gg, ga);
    const __m256i p2 = _mm256_unpacklo_epi16(ggHi, gaHi), p3 = _mm256_unpackhi_epi16(ggHi, gaHi);
    __m256i* o = reinterpret_cast<__m256i*>(out + k * 4);
    _mm256_storeu_si256(o, _mm256_permute2x128_si256(p0, p1, 0x20));      // pixels 0-7
    _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(p2, p3, 0x20));  // 8-15
    _mm256_storeu_si256(o + 2, _mm256_permute2x128_si256(p0, p1, 0x31));  // 16-23
    _mm256_storeu_si256(o + 3, _mm256_permute2x128_si256(p2, p3, 0x31));  // 24-31
  }
  return k;
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

#if defined(__SSE2__)
// Sixteen grey bytes as sixteen opaque pixels r g b a = grey grey grey 255.
inline void StoreGrey16(__m128i g, uint8_t* out) {
  const __m128i opaque = _mm_set1_epi8(static_cast<char>(0xFF));
  const __m128i gg = _mm_unpacklo_epi8(g, g), ggHi = _mm_unpackhi_epi8(g, g);
  const __m128i ga = _mm_unpacklo_epi8(g, opaque), gaHi = _mm_unpackhi_epi8(g, opaque);
  __m128i* o = reinterpret_cast<__m128i*>(out);
  _mm_storeu_si128(o, _mm_unpacklo_epi16(gg, ga));
  _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(gg, ga));
  _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(ggHi, gaHi));
  _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(ggHi, gaHi));
}
#endif

// One run of the infrared image, every input a value (see DepthHistRun): the grey level by one
// multiplication per pixel, four pixels to a vector.
void InfraredRun(const unsigned char* ir, int n, float minValue, float scale, bool scaled, uint8_t* out) {
  // The step at the minimum (no range) is the scaled form with a huge factor: every value above
  // the minimum reaches white.
  const float factor = scaled ? scale : 1.0e30f;
  // grey = (value - min) x factor, at most 255 (NaN too), at least 0, rounded.
  const auto grey = [minValue, factor](int v) {
    float g = (static_cast<float>(v) - minValue) * factor;
    g = g < 255.0f ? g : 255.0f;
    g = g > 0.0f ? g : 0.0f;
    return static_cast<uint32_t>(g + 0.5f);
  };
  int k = 0;
#if defined(__SSE2__)
  // A whole minimum and a range of 256 or more (the sensors' case): in 16-bit fixed point (see
  // the header), sixteen pixels a step.
  const float range = scaled ? 255.0f / scale : 0.0f;
  if (InfraredFixedPoint(minValue, range)) {
    const int lo = static_cast<int>(minValue);
    const int fixed = static_cast<int>(std::lround(255.0 * 65536.0 / range));  // below 65536
    const __m128i base = _mm_set1_epi16(static_cast<short>(lo));
    const __m128i mul = _mm_set1_epi16(static_cast<short>(fixed));
    // A difference past the range is white already: capped there, the level stays below 257,
    // which the signed pack below takes.
    const int cap = InfraredFixedCap(range, fixed);
#if defined(__x86_64__) || defined(__i386__)
    if (HasAvx2()) k = InfraredFixedAvx2(ir, n, static_cast<int>(minValue), cap, InfraredFixedHalf(fixed), fixed, out);
#endif
    const __m128i top = _mm_set1_epi16(static_cast<short>(cap));
    const __m128i half = _mm_set1_epi16(static_cast<short>(InfraredFixedHalf(fixed)));
    // ((min(d, cap) + half) x fixed) / 65536, the high half of the product.
    const auto level = [&](__m128i v) {
      __m128i d = _mm_subs_epu16(v, base);
      d = _mm_sub_epi16(d, _mm_subs_epu16(d, top));  // min(d, cap)
      return _mm_mulhi_epu16(_mm_add_epi16(d, half), mul);
    };
    for (; k + 16 <= n; k += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ir + k * 2));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ir + k * 2 + 16));
      const __m128i g = _mm_packus_epi16(level(a), level(b));
      StoreGrey16(g, out + k * 4);
    }
  }
#endif
  if (InfraredFixedPoint(minValue, scaled ? 255.0f / scale : 0.0f)) {
    const float range = 255.0f / scale;
    for (; k < n; ++k) {
      const uint32_t b = InfraredFixedGrey(LoadUShort(ir, k), minValue, range);
      const uint32_t word = PackRgba(b, b, b, 255);
      std::memcpy(out + k * 4, &word, 4);
    }
    return;
  }
#if defined(__SSE2__)
  // Sixteen pixels a step, with the processor's min, max and saturating packs.
  const __m128 lo = _mm_set1_ps(minValue);
  const __m128 f = _mm_set1_ps(factor);
  const __m128 white = _mm_set1_ps(255.0f);
  const __m128 half = _mm_set1_ps(0.5f);
  const __m128i zero = _mm_setzero_si128();
  const auto level = [&](__m128i v32) {
    __m128 g = _mm_mul_ps(_mm_sub_ps(_mm_cvtepi32_ps(v32), lo), f);
    g = _mm_max_ps(_mm_min_ps(g, white), _mm_setzero_ps());
    return _mm_cvttps_epi32(_mm_add_ps(g, half));
  };
  for (; k + 16 <= n; k += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ir + k * 2));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ir + k * 2 + 16));
    const __m128i g01 = _mm_packs_epi32(level(_mm_unpacklo_epi16(a, zero)), level(_mm_unpackhi_epi16(a, zero)));
    const __m128i g23 = _mm_packs_epi32(level(_mm_unpacklo_epi16(b, zero)), level(_mm_unpackhi_epi16(b, zero)));
    const __m128i g = _mm_packus_epi16(g01, g23);  // sixteen grey bytes
    StoreGrey16(g, out + k * 4);
  }
#endif
  for (; k < n; ++k) {
    const uint32_t b = grey(LoadUShort(ir, k));
    const uint32_t word = PackRgba(b, b, b, 255);
    std::memcpy(out + k * 4, &word, 4);
  }
}

}  // namespace

void InfraredImageRows(ImageSize size, float minValue, float maxValue, std::span<const uint32_t> infraredMap,
                       uint8_t* rgba, int y0, int y1) {
  const float range = maxValue - minValue;
  const bool scaled = range > 0.0f;  // else a step at the minimum
  const float scale = scaled ? 255.0f / range : 0.0f;
  ForRuns(size, y0, y1, [&](std::size_t first, int n) {
    uint16_t scratch[kRun];
    InfraredRun(UShortBytes(infraredMap, first, n, scratch), n, minValue, scale, scaled, rgba + first * 4);
  });
}

void UserBodyImageRows(ImageSize size, std::span<const uint32_t> bodyIndexMap, uint8_t* rgba, int y0, int y1) {
  uint8_t colors[256][4];
  for (int bi = 0; bi < 256; ++bi) {
    const uint8_t* c = kBodyColors[bi % 6];
    Put(colors[bi], c[0], c[1], c[2], 255);
  }
  Put(colors[255], 0, 0, 0, 0);
  ForRuns(size, y0, y1, [&](std::size_t first, int n) {
    uint8_t bodies[kRun];
    UnpackBytes(bodyIndexMap, first, n, bodies);
    uint8_t* out = rgba + first * 4;
    for (int k = 0; k < n; ++k) std::memcpy(out + k * 4, colors[bodies[k]], 4);
  });
}

UserHistPalette::UserHistPalette(int minDepth, int maxDepth, int totalPoints, std::span<const int32_t> histMap,
                                 std::span<const Color> bodyIndexColors)
    : minDepth_(minDepth), maxDepth_(maxDepth), shades_(kHistLength + 1), bodies_(256), clear_(kHistLength + 2, 0u) {
  for (int d = 0; d <= kHistLength; ++d) shades_[d] = 0.35f + 0.65f * Nearness(d, totalPoints, histMap);
  for (std::size_t bi = 0; bi < 255 && bi < bodyIndexColors.size(); ++bi) {
    const Color& c = bodyIndexColors[bi];
    bodies_[bi] = {c.r, c.g, c.b, ToByte(c.a), true};
  }
}

namespace {

// One run of the user image: the palette index of every pixel (the clear entry out of range) in
// a loop the compiler vectorises, then one word per pixel from its body's words.
void UserHistRun(const unsigned char* depth, const uint8_t* bodyIndex, int n, const uint32_t* const* words, int lo,
                 int hi, uint8_t* out) {
  constexpr uint16_t kClear = kHistLength + 1;
  uint16_t index[kRun];
  for (int k = 0; k < n; ++k) {
    const int d = LoadUShort(depth, k);
    index[k] = ((d >= lo) & (d <= hi)) ? static_cast<uint16_t>(std::min(d, kHistLength)) : kClear;
  }
  for (int k = 0; k < n; ++k) std::memcpy(out + k * 4, &words[bodyIndex[k]][index[k]], 4);
}

}  // namespace

const uint32_t* UserHistPalette::Words(uint8_t bodyIndex) const {
  if (const uint32_t* w = words_[bodyIndex].load(std::memory_order_acquire)) return w;
  std::lock_guard lock(wordsLock_);
  if (const uint32_t* w = words_[bodyIndex].load(std::memory_order_relaxed)) return w;
  const Body& body = bodies_[bodyIndex];
  const uint32_t* w = clear_.data();
  if (body.drawn) {
    std::vector<uint32_t>& made = made_.emplace_back(kHistLength + 2, 0u);
    for (int d = 0; d <= kHistLength; ++d) {
      const float shade = shades_[d];
      made[d] = PackRgba(ToByte(body.r * shade), ToByte(body.g * shade), ToByte(body.b * shade), body.alpha);
    }
    w = made.data();
  }
  words_[bodyIndex].store(w, std::memory_order_release);
  return w;
}

void UserHistPalette::Rows(ImageSize size, std::span<const uint32_t> bodyIndexMap, std::span<const uint32_t> depthMap,
                           uint8_t* rgba, int y0, int y1) const {
  const int lo = std::max(minDepth_, 1);  // no reading is never in range
  const uint32_t* words[256];
  for (int bi = 0; bi < 256; ++bi) words[bi] = words_[bi].load(std::memory_order_acquire);
  ForRuns(size, y0, y1, [&](std::size_t first, int n) {
    uint16_t scratch[kRun];
    uint8_t bodies[kRun];
    UnpackBytes(bodyIndexMap, first, n, bodies);
    const unsigned char* depth = UShortBytes(depthMap, first, n, scratch);
    // Bodies cover regions: a piece of the run without one, as most of an image, is cleared.
    constexpr int kPiece = 32;
    for (int p = 0; p < n; p += kPiece) {
      const int m = std::min(kPiece, n - p);
      uint8_t all = 255;
      for (int k = 0; k < m; ++k) all &= bodies[p + k];
      uint8_t* out = rgba + (first + p) * 4;
      if (all == 255) {
        std::memset(out, 0, static_cast<std::size_t>(m) * 4);
        continue;
      }
      for (int k = 0; k < m; ++k) {
        if (!words[bodies[p + k]]) words[bodies[p + k]] = Words(bodies[p + k]);  // first met in this band
      }
      UserHistRun(depth + p * 2, bodies + p, m, words, lo, maxDepth_, out);
    }
  });
}

void UserHistImageRows(ImageSize size, int minDepth, int maxDepth, int totalPoints,
                       std::span<const uint32_t> bodyIndexMap, std::span<const uint32_t> depthMap,
                       std::span<const int32_t> histMap, std::span<const Color> bodyIndexColors, uint8_t* rgba,
                       int y0, int y1) {
  UserHistPalette(minDepth, maxDepth, totalPoints, histMap, bodyIndexColors)
      .Rows(size, bodyIndexMap, depthMap, rgba, y0, y1);
}

#if defined(__x86_64__) || defined(__i386__)
namespace {

// Eight pixels a step where the processor has AVX2: the values and alphas of eight pixels, then
// two pixels to a vector. Answers where it stopped (as the four-pixel form computes).
__attribute__((target("avx2"))) int DepthTexAvx2(const unsigned char* depth, int n, int minDepth, int lo, int hi,
                                                 float inverse, float* out) {
  const __m256i base = _mm256_set1_epi32(minDepth);
  const __m256i low = _mm256_set1_epi32(lo - 1);
  const __m256i high = _mm256_set1_epi32(hi + 1);
  const __m256 scale = _mm256_set1_ps(inverse);
  const __m256 ones = _mm256_set1_ps(1.0f);
  int k = 0;
  for (; k + 8 <= n; k += 8) {
    const __m256i d =
        _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(depth + k * 2)));
    const __m256 keep =
        _mm256_castsi256_ps(_mm256_and_si256(_mm256_cmpgt_epi32(d, low), _mm256_cmpgt_epi32(high, d)));
    const __m256 v = _mm256_and_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(d, base)), scale), keep);
    const __m256 a = _mm256_and_ps(ones, keep);
    for (int j = 0; j < 4; ++j) {
      const __m256i index = _mm256_setr_epi32(2 * j, 2 * j, 2 * j, 2 * j, 2 * j + 1, 2 * j + 1, 2 * j + 1, 2 * j + 1);
      const __m256 pair =
          _mm256_blend_ps(_mm256_permutevar8x32_ps(v, index), _mm256_permutevar8x32_ps(a, index), 0x88);
      _mm256_storeu_ps(out + (k + 2 * j) * 4, pair);
    }
  }
  return k;
}

bool CpuHasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

}  // namespace
#endif

void DepthTexRowFloats(ImageSize size, int minDepth, int maxDepth, std::span<const uint32_t> depthMap, int y,
                       float* rgba) {
  const float range = static_cast<float>(maxDepth - minDepth);
  const float inverse = range > 0.0f ? 1.0f / range : 0.0f;  // a zero range gives 0
  const int lo = std::max(minDepth, 1);  // no reading is never in range
  const std::size_t row = static_cast<std::size_t>(y) * size.texResX;
  for (int x = 0; x < size.texResX; x += kRun) {
    const int n = std::min(kRun, size.texResX - x);
    uint16_t scratch[kRun];
    const unsigned char* depth = UShortBytes(depthMap, row + x, n, scratch);
    float* out = rgba + static_cast<std::size_t>(x) * 4;
    int k = 0;
    // Four pixels a step: the four values in one vector (each lane computes as the single pixel
    // below does), then each pixel (v, v, v, 1), kept or zero.
    typedef uint16_t UShort4 __attribute__((vector_size(8)));
    const Int4 base = {minDepth, minDepth, minDepth, minDepth};
    const Int4 low = {lo, lo, lo, lo};
    const Int4 high = {maxDepth, maxDepth, maxDepth, maxDepth};
    const Float4 ones = {1.0f, 1.0f, 1.0f, 1.0f};
#if defined(__x86_64__) || defined(__i386__)
    if (CpuHasAvx2()) k = DepthTexAvx2(depth, n, minDepth, std::min(lo, 65536), std::min(maxDepth, 65535), inverse, out);
#endif
    for (; k + 4 <= n; k += 4) {
      UShort4 raw;
      std::memcpy(&raw, depth + k * 2, sizeof(raw));
      const Int4 d = __builtin_convertvector(raw, Int4);
      const Float4 v = __builtin_convertvector(d - base, Float4) * inverse;
      const Uint4 keep = std::bit_cast<Uint4>((d >= low) & (d <= high));
      const Uint4 p0 = std::bit_cast<Uint4>(__builtin_shufflevector(v, ones, 0, 0, 0, 4)) & keep[0];
      const Uint4 p1 = std::bit_cast<Uint4>(__builtin_shufflevector(v, ones, 1, 1, 1, 4)) & keep[1];
      const Uint4 p2 = std::bit_cast<Uint4>(__builtin_shufflevector(v, ones, 2, 2, 2, 4)) & keep[2];
      const Uint4 p3 = std::bit_cast<Uint4>(__builtin_shufflevector(v, ones, 3, 3, 3, 4)) & keep[3];
      std::memcpy(out + k * 4, &p0, sizeof(p0));
      std::memcpy(out + k * 4 + 4, &p1, sizeof(p1));
      std::memcpy(out + k * 4 + 8, &p2, sizeof(p2));
      std::memcpy(out + k * 4 + 12, &p3, sizeof(p3));
    }
    for (; k < n; ++k) {
      const int d = LoadUShort(depth, k);
      const float v = static_cast<float>(d - minDepth) * inverse;
      const uint32_t keep = 0u - static_cast<uint32_t>((d >= lo) & (d <= maxDepth));
      const Uint4 bits = std::bit_cast<Uint4>(Float4{v, v, v, 1.0f}) & keep;
      std::memcpy(out + k * 4, &bits, sizeof(bits));
    }
  }
}

void DepthTexRows(ImageSize size, int minDepth, int maxDepth, std::span<const uint32_t> depthMap, Color* out,
                  int y0, int y1) {
  static_assert(sizeof(Color) == 4 * sizeof(float), "a colour is four floats");
  ClampRows(size, y0, y1);
  for (int y = y0; y < y1; ++y) {
    DepthTexRowFloats(size, minDepth, maxDepth, depthMap, y,
                      reinterpret_cast<float*>(out + static_cast<std::size_t>(y) * size.texResX));
  }
}

bool BodyFilter::Accepts(uint8_t bodyIndex) const {
  if (!enabled) return true;
  if (bodyIndex == 255) return false;
  if (all) return true;
  for (int idx : indices) {
    if (idx >= 0 && idx == bodyIndex) return true;
  }
  return false;
}

PointCloudVertexRows::PointCloudVertexRows(int width, int height, float scaleX, float scaleY, int minDepth,
                                           int maxDepth, std::span<const float> spaceTable,
                                           std::span<const uint32_t> depthMap, std::span<const uint32_t> bodyIndexMap,
                                           const BodyFilter& filter)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), scaleX_(scaleX), scaleY_(scaleY),
      minDepth_(minDepth), maxDepth_(maxDepth), spaceTable_(spaceTable), depthMap_(depthMap),
      bodyIndexMap_(bodyIndexMap), filtered_(filter.enabled) {
  for (int bi = 0; bi < 256; ++bi) accepts_[bi] = filter.Accepts(static_cast<uint8_t>(bi));
}

void PointCloudVertexRows::Row(int y, int x0, int x1, float* xyzw) const {
  const std::size_t row = static_cast<std::size_t>(y) * width_;
  const std::size_t rays = spaceTable_.size() / 3;  // pixels with a whole ray
  for (int x = x0; x < x1; x += kRun) {
    const int n = std::min(kRun, x1 - x);
    const std::size_t first = row + x;
    uint16_t depth[kRun];
    uint8_t bodies[kRun];
    UnpackUShorts(depthMap_, first, n, depth);
    if (filtered_) UnpackBytes(bodyIndexMap_, first, n, bodies);
    // Pixels past the table read no ray and are dropped below.
    const int withRay = first >= rays ? 0 : static_cast<int>(std::min<std::size_t>(n, rays - first));
    // All ones where the point is kept, zero where it is dropped (a dropped vertex is all zero).
    uint32_t keep[kRun];
    for (int k = 0; k < n; ++k) {
      const int d = depth[k];
      keep[k] = 0u - static_cast<uint32_t>((d != 0) & (d >= minDepth_) & (d <= maxDepth_));
    }
    if (filtered_) {
      for (int k = 0; k < n; ++k) keep[k] &= 0u - static_cast<uint32_t>(accepts_[bodies[k]]);
    }
    const float* ray = spaceTable_.data() + first * 3;
    float* v = xyzw + static_cast<std::size_t>(x - x0) * 4;
    // One vertex per four-lane vector: (ray x m) x scale lane by lane, where the z and w lanes
    // multiply by ones, which changes no bit.
    const Float4 scale = {scaleX_, scaleY_, 1.0f, 1.0f};
    for (int k = 0; k < withRay; ++k) {
      const float m = static_cast<float>(depth[k]) * 0.001f;
      const Float4 r = {ray[k * 3], ray[k * 3 + 1], ray[k * 3 + 2], 1.0f};
      const Float4 p = r * Float4{m, m, m, 1.0f} * scale;
      const Uint4 bits = std::bit_cast<Uint4>(p) & keep[k];
      std::memcpy(v + k * 4, &bits, sizeof(bits));
    }
    for (int k = withRay; k < n; ++k) v[k * 4 + 0] = v[k * 4 + 1] = v[k * 4 + 2] = v[k * 4 + 3] = 0.0f;
  }
}

void PointCloudVertexBlock(int width, int height, float scaleX, float scaleY, int minDepth, int maxDepth,
                           std::span<const float> spaceTable, std::span<const uint32_t> depthMap,
                           std::span<const uint32_t> bodyIndexMap, const BodyFilter& filter, float* xyzw, int x0,
                           int x1, int y0, int y1) {
  const int bx0 = x0;
  const int blockWidth = x1 - x0;
  x0 = std::max(x0, 0);
  x1 = std::min(x1, std::max(width, 0));
  y0 = std::max(y0, 0);
  y1 = std::min(y1, std::max(height, 0));
  if (x0 >= x1) return;
  const PointCloudVertexRows rows(width, height, scaleX, scaleY, minDepth, maxDepth, spaceTable, depthMap,
                                  bodyIndexMap, filter);
  for (int y = y0; y < y1; ++y) {
    rows.Row(y, x0, x1, xyzw + (static_cast<std::size_t>(y - y0) * blockWidth + (x0 - bx0)) * 4);
  }
}

}  // namespace orvane::KinectShaders
