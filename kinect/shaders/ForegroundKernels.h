#pragma once
// CPU kernels of background removal. Masks are 8-bit planes (0 = background, 255 = user), one
// byte per pixel, rows packed. The neighbourhood filters use a 3 x 3 window with the edge pixels
// repeated outside the image; a mask value counts as inside from kMaskInside (0.5) on. Every
// function writes rows y0..y1-1 of its output, so callers may split rows across threads.
#include <cstddef>
#include <cstdint>
#include <span>

namespace orvane::KinectShaders {

inline constexpr uint8_t kMaskInside = 128;  // 0.5 of the 8-bit range
// Boxes the body-bounds filter takes at most.
inline constexpr int kMaxForegroundBoxes = 10;
// Users the body-index filter keeps at most (besides "all").
inline constexpr int kMaxForegroundBodies = 5;

struct MaskPlane {
  const uint8_t* data = nullptr;
  int width = 0, height = 0;
};

// 3 x 3 minimum (erosion) and maximum (dilation).
void ErodeRows(MaskPlane src, uint8_t* dst, int y0, int y1);
void DilateRows(MaskPlane src, uint8_t* dst, int y0, int y1);
// 3 x 3 median.
void MedianRows(MaskPlane src, uint8_t* dst, int y0, int y1);
// 3 x 3 binomial blur: weights (1 2 1) x (1 2 1) / 16, rounded to nearest.
void BlurRows(MaskPlane src, uint8_t* dst, int y0, int y1);
// 255 - value.
void InvertRows(MaskPlane src, uint8_t* dst, int y0, int y1);
// Contour band: 255 where the dilated mask is inside and the eroded one (same size) is not.
void GradientRows(MaskPlane dilated, const uint8_t* eroded, uint8_t* dst, int y0, int y1);

// The user mask from a body-index map of bytes (255 = no body): 255 where accepts[index].
// `bodyIndex` holds `bodyIndexBytes` bytes; pixels past its end count as no body.
void BodyIndexMaskRows(int width, std::span<const uint8_t> bodyIndex, const bool (&accepts)[256], uint8_t* dst,
                       int y0, int y1);

// A box in sensor space: a corner and its three edge vectors with their squared lengths.
struct ForegroundBox {
  float min[3] = {};
  float edge[3][3] = {};
  float edgeDot[3] = {};  // |edge k|^2; a box with a non-positive one holds nothing
};

// The user mask from point-cloud vertices (x, y, z, w per pixel, w = 0 for no point): 255 where
// the point lies inside one of the boxes (0 <= (p - min) . edge_k <= |edge_k|^2 for k = 0..2).
// `xyzw` holds the rows of a width-wide image.
void BoxMaskRows(int width, std::span<const float> xyzw, std::span<const ForegroundBox> boxes, uint8_t* dst, int y0,
                 int y1);

// Foreground picture: colour (4 bytes per pixel; `bgra` swaps red and blue on reading) with the
// mask as alpha, and where the band is set the colour mixed towards gradient (r, g, b, a bytes)
// by the band times its alpha. `band` may be null. Writes RGBA bytes.
void ForegroundRows(MaskPlane mask, const uint8_t* band, const uint8_t* color, bool bgra, const uint8_t (&gradient)[4],
                    uint8_t* rgba, int y0, int y1);

}  // namespace orvane::KinectShaders
