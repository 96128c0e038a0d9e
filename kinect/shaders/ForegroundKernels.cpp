/*
 * Computes background-removal masks and the final picture on plain byte and float arrays, with no
 * knowledge of textures or threads. The 3 x 3 filters share one scheme: Neighbours picks three
 * source rows, Vertical combines them into one padded line, and a second pass combines three
 * neighbours along that line. The other kernels treat each pixel alone. Apart from the pixel
 * arrays they are given, no function keeps state, so separate row ranges can run at the same time.
 * The neighbourhood filters need an output separate from their source, because later rows still
 * read earlier source rows.
 */
#include "kinect/shaders/ForegroundKernels.h"

#include <algorithm>
#include <cstring>
#include <vector>

// The filters are also built for AVX2, chosen at load time where the processor has it (twice
// the vector width of the x86-64 baseline); the results are the same bytes.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define ORVANE_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define ORVANE_WIDE_VECTORS
#endif

namespace orvane::KinectShaders {
namespace {

struct Rows3 {
  const uint8_t *above, *row, *below;
};

// Clamps at the top and bottom by repeating the edge row: in a 4-row image, y = 0 gives rows 0, 0,
// 1 and y = 3 gives rows 2, 3, 3. The height must be at least 1.
Rows3 Neighbours(MaskPlane src, int y) {
  const std::size_t w = static_cast<std::size_t>(src.width);
  const int ya = std::max(y - 1, 0), yb = std::min(y + 1, src.height - 1);
  return {src.data + ya * w, src.data + static_cast<std::size_t>(y) * w, src.data + yb * w};
}

// Writes v[1..w] from the three rows through f and repeats the edge values into v[0], v[w + 1].
template <class T, class F>
[[gnu::always_inline]] inline void Vertical(Rows3 r, int w, T* v, const F& f) {
  // v needs w + 2 entries and w must be at least 1. The padding at both ends lets the horizontal
  // pass read x, x + 1 and x + 2 without special cases at the edges.
  for (int x = 0; x < w; ++x) v[x + 1] = f(r.above[x], r.row[x], r.below[x]);
  v[0] = v[1];
  v[w + 1] = v[w];
}

inline uint8_t Min(uint8_t a, uint8_t b) { return a < b ? a : b; }
inline uint8_t Max(uint8_t a, uint8_t b) { return a > b ? a : b; }
// Median without sorting: for 7, 2, 5 the smaller of the first pair is 2, the larger one limited
// by 5 is 5, and the greater of those is 5.
inline uint8_t Med3(uint8_t a, uint8_t b, uint8_t c) { return Max(Min(a, b), Min(Max(a, b), c)); }

// The extreme of nine values is the extreme of three column extremes, so each column is reduced
// once and then shared by up to three output pixels.
template <bool kMax>
[[gnu::always_inline]] inline void MorphRows(MaskPlane src, uint8_t* dst, int y0, int y1) {
  const int w = src.width;
  if (w <= 0 || src.height <= 0) return;
  std::vector<uint8_t> v(static_cast<std::size_t>(w) + 2);
  uint8_t* t = v.data();
  for (int y = y0; y < y1; ++y) {
    const auto pick = [](uint8_t a, uint8_t b) { return kMax ? Max(a, b) : Min(a, b); };
    Vertical(Neighbours(src, y), w, t, [&](uint8_t a, uint8_t b, uint8_t c) { return pick(pick(a, b), c); });
    uint8_t* out = dst + static_cast<std::size_t>(y) * w;
    // t is shifted by one, so t[x + 1] is the pixel's own column and the other two are its left
    // and right neighbours.
    for (int x = 0; x < w; ++x) out[x] = pick(pick(t[x], t[x + 1]), t[x + 2]);
  }
}

}  // namespace

ORVANE_WIDE_VECTORS void ErodeRows(MaskPlane src, uint8_t* dst, int y0, int y1) { MorphRows<false>(src, dst, y0, y1); }
ORVANE_WIDE_VECTORS void DilateRows(MaskPlane src, uint8_t* dst, int y0, int y1) { MorphRows<true>(src, dst, y0, y1); }

ORVANE_WIDE_VECTORS void MedianRows(MaskPlane src, uint8_t* dst, int y0, int y1) {
  const int w = src.width;
  if (w <= 0 || src.height <= 0) return;
  // Each column sorted (low, middle, high); the median of the window is the median of the
  // highest low, the middle middle and the lowest high.
  std::vector<uint8_t> scratch((static_cast<std::size_t>(w) + 2) * 3);
  uint8_t* lo = scratch.data();
  // One allocation holds three padded lines of w + 2 bytes one after another.
  uint8_t* mid = lo + w + 2;
  uint8_t* hi = mid + w + 2;
  for (int y = y0; y < y1; ++y) {
    const Rows3 r = Neighbours(src, y);
    Vertical(r, w, lo, [](uint8_t a, uint8_t b, uint8_t c) { return Min(Min(a, b), c); });
    Vertical(r, w, mid, Med3);
    Vertical(r, w, hi, [](uint8_t a, uint8_t b, uint8_t c) { return Max(Max(a, b), c); });
    uint8_t* out = dst + static_cast<std::size_t>(y) * w;
    for (int x = 0; x < w; ++x) {
      const uint8_t a = Max(Max(lo[x], lo[x + 1]), lo[x + 2]);
      const uint8_t b = Med3(mid[x], mid[x + 1], mid[x + 2]);
      const uint8_t c = Min(Min(hi[x], hi[x + 1]), hi[x + 2]);
      // With columns (1, 5, 9), (2, 4, 6) and (3, 7, 8), a is 3, b is the median of 5, 4, 7, which
      // is 5, and c is 6; their median 5 is that of all nine.
      out[x] = Med3(a, b, c);
    }
  }
}

ORVANE_WIDE_VECTORS void BlurRows(MaskPlane src, uint8_t* dst, int y0, int y1) {
  const int w = src.width;
  if (w <= 0 || src.height <= 0) return;
  // 16 bits are needed because a column sum reaches 255 * 4 = 1020.
  std::vector<uint16_t> v(static_cast<std::size_t>(w) + 2);
  uint16_t* s = v.data();
  for (int y = y0; y < y1; ++y) {
    Vertical(Neighbours(src, y), w, s, [](uint16_t a, uint16_t b, uint16_t c) {
      return static_cast<uint16_t>(a + 2 * b + c);
    });
    uint8_t* out = dst + static_cast<std::size_t>(y) * w;
    // The 8 rounds the division by 16. A lone 255 becomes (1020 + 8) >> 4 = 64 at its centre, 32
    // beside it and 16 at the corners; an all-255 window gives 4088 >> 4 = 255.
    for (int x = 0; x < w; ++x) out[x] = static_cast<uint8_t>((s[x] + 2 * s[x + 1] + s[x + 2] + 8) >> 4);
  }
}

ORVANE_WIDE_VECTORS void InvertRows(MaskPlane src, uint8_t* dst, int y0, int y1) {
  const std::size_t w = static_cast<std::size_t>(std::max(src.width, 0));
  for (std::size_t i = y0 * w, end = y1 * w; i < end; ++i) dst[i] = static_cast<uint8_t>(255 - src.data[i]);
}

ORVANE_WIDE_VECTORS void GradientRows(MaskPlane dilated, const uint8_t* eroded, uint8_t* dst, int y0, int y1) {
  const std::size_t w = static_cast<std::size_t>(std::max(dilated.width, 0));
  for (std::size_t i = y0 * w, end = y1 * w; i < end; ++i)
    dst[i] = (dilated.data[i] >= kMaskInside) & (eroded[i] < kMaskInside) ? 255 : 0;
}

ORVANE_WIDE_VECTORS void BodyIndexMaskRows(int width, std::span<const uint8_t> bodyIndex, const bool (&accepts)[256], uint8_t* dst,
                       int y0, int y1) {
  uint8_t table[256];
  for (int i = 0; i < 256; ++i) table[i] = accepts[i] ? 255 : 0;
  const std::size_t w = static_cast<std::size_t>(std::max(width, 0));
  const std::size_t begin = y0 * w, end = y1 * w;
  // Splits the range where the map ends: with width 4, rows 2 and 3 cover pixels 8 to 15, so a
  // 10-byte map is read for 8 and 9 and the rest take the no-body entry.
  const std::size_t inside = std::clamp(bodyIndex.size(), begin, end);
  for (std::size_t i = begin; i < inside; ++i) dst[i] = table[bodyIndex[i]];
  std::fill(dst + inside, dst + end, table[255]);
}

void BoxMaskRows(int width, std::span<const float> xyzw, std::span<const ForegroundBox> boxes, uint8_t* dst, int y0,
                 int y1) {
  const std::size_t w = static_cast<std::size_t>(std::max(width, 0));
  for (std::size_t i = y0 * w, end = y1 * w; i < end; ++i) {
    uint8_t inside = 0;
    // A pixel past the end of the vertices counts as no point, as does one with w = 0.
    if (i * 4 + 3 < xyzw.size() && xyzw[i * 4 + 3] != 0.0f) {
      const float* p = &xyzw[i * 4];
      for (const ForegroundBox& b : boxes) {
        const float d[3] = {p[0] - b.min[0], p[1] - b.min[1], p[2] - b.min[2]};
        bool in = true;
        for (int k = 0; k < 3 && in; ++k) {
          // Comparing with the squared length avoids a division: for an edge (2, 0, 0) with square
          // 4, an offset of 1.5 along x gives 3 and is inside, while 2.5 gives 5 and is outside.
          const float t = d[0] * b.edge[k][0] + d[1] * b.edge[k][1] + d[2] * b.edge[k][2];
          in = b.edgeDot[k] > 0.0f && t >= 0.0f && t <= b.edgeDot[k];
        }
        if (in) {
          inside = 255;
          break;
        }
      }
    }
    dst[i] = inside;
  }
}

ORVANE_WIDE_VECTORS void ForegroundRows(MaskPlane mask, const uint8_t* band, const uint8_t* color, bool bgra, const uint8_t (&gradient)[4],
                    uint8_t* rgba, int y0, int y1) {
  const std::size_t w = static_cast<std::size_t>(std::max(mask.width, 0));
  const std::size_t begin = y0 * w, end = y1 * w;
  // Only the source order varies. The output is RGBA either way, so the gradient below can be
  // applied by channel number.
  const int r = bgra ? 2 : 0, b = bgra ? 0 : 2;
  for (std::size_t i = begin; i < end; ++i) {
    rgba[i * 4 + 0] = color[i * 4 + r];
    rgba[i * 4 + 1] = color[i * 4 + 1];
    rgba[i * 4 + 2] = color[i * 4 + b];
    rgba[i * 4 + 3] = mask.data[i];
  }
  if (!band || gradient[3] == 0) return;
  // Rounded division by 255 using shifts, for products up to 255 * 255: 65025 gives 255 and 32640
  // gives 128.
  const auto div255 = [](unsigned v) { return (v + 128 + ((v + 128) >> 8)) >> 8; };
  for (std::size_t i = begin; i < end; ++i) {
    if (band[i] == 0) continue;
    // t is the mixing weight from 0 to 255. A full band with gradient alpha 128 gives 128, turning
    // a channel from 0 towards 255 into 128. The alpha channel keeps the mask.
    const unsigned t = div255(static_cast<unsigned>(band[i]) * gradient[3]);
    for (int c = 0; c < 3; ++c) {
      uint8_t& v = rgba[i * 4 + c];
      v = static_cast<uint8_t>(div255(v * (255 - t) + gradient[c] * t));
    }
  }
}

}  // namespace orvane::KinectShaders
