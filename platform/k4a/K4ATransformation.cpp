/*
 * Maps images between the two cameras by treating the depth image as a surface of small triangles.
 * Each depth pixel becomes a 3-D point along its ray, is moved into the colour camera and
 * projected into projected_; Rasterize then fills the triangles between neighbouring positions,
 * nearest surface first. Colour to depth uses both results: projected_ says where to sample, the
 * rasterised depth says which points are hidden. The point cloud needs only the rays. projected_
 * is overwritten by each rasterisation, so it belongs to the latest depth image alone.
 */
#include "platform/k4a/K4ATransformation.h"

#include "platform/k4a/K4AParallel.h"
#include "platform/k4a/K4AProjector.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvane::k4a {
namespace {

// Neighbouring depth pixels further apart than this are not one surface (no triangle between).
bool OneSurface(float zmin, float zmax) { return zmax - zmin <= 0.05f * zmin + 20.0f; }

// The stride and size tests matter as much as the format: the pixel loops index rows without
// further bounds checks.
bool IsImage(const Image& image, ImageFormat format, int width, int height) {
  return image.GetFormat() == format && image.GetWidthPixels() == width && image.GetHeightPixels() == height &&
         image.GetStrideBytes() >= width * Image::BytesPerPixel(format) &&
         image.GetSize() >= static_cast<size_t>(image.GetStrideBytes()) * static_cast<size_t>(height);
}

// No custom image alongside the depth.
struct NoCustom {
  void Clear() const {}
  void Write(size_t, const int*, const float*) const {}
};

// A CUSTOM8 / CUSTOM16 image carried through the rasterisation.
template <typename T>
struct CustomPlane {
  const Image* in;
  Image* out;
  Interpolation interpolation;
  T invalid;

  // Vertex indices count pixels without row padding, so they are split into row and column first:
  // at width 640, index 1283 is row 2, column 3.
  T Value(int index) const {
    const int w = in->GetWidthPixels();
    return in->Row<T>(index / w)[index % w];
  }
  void Clear() const {
    for (int y = 0; y < out->GetHeightPixels(); ++y) std::fill_n(out->Row<T>(y), out->GetWidthPixels(), invalid);
  }
  void Write(size_t outIndex, const int* vertex, const float* weight) const {
    const int w = out->GetWidthPixels();
    T& target = out->Row<T>(static_cast<int>(outIndex / w))[outIndex % w];
    if (interpolation == Interpolation::Nearest) {
      // The vertex with the largest weight counts as the nearest; on a tie the lower index wins.
      const int best = weight[0] >= weight[1] ? (weight[0] >= weight[2] ? 0 : 2) : (weight[1] >= weight[2] ? 1 : 2);
      target = Value(vertex[best]);
      return;
    }
    float sum = 0.0f, total = 0.0f;
    for (int k = 0; k < 3; ++k) {
      const T v = Value(vertex[k]);
      // Invalid vertices drop out and the division by `total` rescales the rest: weights 0.5, 0.3,
      // 0.2 on values 10, invalid, 20 give (5 + 4) / 0.7 = 12.86, stored as 13.
      if (v == invalid) continue;
      sum += weight[k] * static_cast<float>(v);
      total += weight[k];
    }
    // With no valid vertex `total` stays 0, and the test avoids dividing by it.
    target = total > 0.0f ? static_cast<T>(std::lround(sum / total)) : invalid;
  }
};

}  // namespace

Transformation::Transformation(const Calibration& calibration) : calibration_(calibration) {
  calibration_.SourceToTarget(CalibrationType::Depth, CalibrationType::Color, depthToColor_);
}

// A table that comes out empty is built again on the next call, so callers test Empty() before
// they use its rows.
const PixelRays& Transformation::DepthRays() {
  if (depthRays_.Empty()) depthRays_ = PixelRays(calibration_.depthCameraCalibration);
  return depthRays_;
}

const PixelRays& Transformation::ColorRays() {
  if (colorRays_.Empty()) colorRays_ = PixelRays(calibration_.colorCameraCalibration);
  return colorRays_;
}

void Transformation::ProjectDepthToColor(const Image& depth) {
  // Fetched before the bands start, so that they only read the table and never build it.
  const PixelRays& rays = DepthRays();
  const int w = depth.GetWidthPixels(), h = depth.GetHeightPixels();
  // z = 0 marks a pixel without a colour position, and skipped pixels keep it. Later code tests z
  // rather than u, because a valid projection may also have a negative u.
  projected_.assign(static_cast<size_t>(w) * h, Float3{-1.0f, -1.0f, 0.0f});
  const Projector color(calibration_.colorCameraCalibration.intrinsics);
  ForRowBands(h, [&](int v0, int v1) {
    for (int v = v0; v < v1; ++v) {
      const uint16_t* row = depth.Row<uint16_t>(v);
      const Float2* ray = rays.Row(v);
      const uint8_t* valid = rays.ValidRow(v);
      Float3* out = projected_.data() + static_cast<size_t>(v) * w;
      for (int u = 0; u < w; ++u) {
        if (row[u] == 0 || !valid[u]) continue;
        const float d = row[u];
        // The ray is the point at depth 1, so scaling it by the depth gives the 3-D point: ray
        // (0.1, -0.2) at 1000 mm is (100, -200, 1000).
        const Float3 p = depthToColor_.Apply({ray[u].x * d, ray[u].y * d, d});
        Float2 pixel;
        // Only points the lens model cannot project are dropped. Positions outside the colour
        // image stay, so triangles that cross its border are still drawn up to the edge.
        if (!color.Project(p, pixel)) continue;
        out[u] = {pixel.x, pixel.y, p.z};
      }
    }
  });
}

// Projects the depth once, then draws each square of four neighbouring depth pixels as two
// triangles. It checks nothing itself: callers must have verified sizes and formats with IsImage
// and have a non-empty ray table.
template <typename Custom>
void Transformation::Rasterize(const Image& depth, Image& outDepth, const Custom& custom) {
  ProjectDepthToColor(depth);
  const int w = depth.GetWidthPixels(), h = depth.GetHeightPixels();
  const int cw = outDepth.GetWidthPixels(), ch = outDepth.GetHeightPixels();
  // The output doubles as the depth buffer, where 0 means nothing drawn yet, so old contents would
  // win against new surfaces if they were left in.
  for (int y = 0; y < ch; ++y) std::fill_n(outDepth.Row<uint16_t>(y), cw, uint16_t{0});
  custom.Clear();

  // Colour rows each pair of depth rows reaches, so that each band of output rows visits only
  // the depth rows that can touch it (bands write disjoint rows).
  std::vector<float> rowMin(static_cast<size_t>(h), 1e9f), rowMax(static_cast<size_t>(h), -1e9f);
  for (int v = 0; v < h; ++v) {
    const Float3* p = projected_.data() + static_cast<size_t>(v) * w;
    for (int u = 0; u < w; ++u) {
      if (p[u].z <= 0.0f) continue;
      rowMin[v] = std::min(rowMin[v], p[u].y);
      rowMax[v] = std::max(rowMax[v], p[u].y);
    }
  }

  auto triangle = [&](const int* idx, int bandY0, int bandY1) {
    const Float3& a = projected_[idx[0]];
    const Float3& b = projected_[idx[1]];
    const Float3& c = projected_[idx[2]];
    // Twice the signed area. Its sign follows the winding, and dividing the weights by it makes
    // them positive inside for either winding. Slivers are dropped because their inverse would be
    // huge.
    const float area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    if (std::fabs(area) < 1e-6f) return;
    // Pixel centres lie on whole numbers, so rounding inwards finds the ones in the box: x from
    // 10.2 to 12.7 covers 11 and 12. Columns are clipped to the image, rows to the band.
    const int x0 = std::max(0, static_cast<int>(std::ceil(std::min({a.x, b.x, c.x}))));
    const int x1 = std::min(cw - 1, static_cast<int>(std::floor(std::max({a.x, b.x, c.x}))));
    const int y0 = std::max(bandY0, static_cast<int>(std::ceil(std::min({a.y, b.y, c.y}))));
    const int y1 = std::min(bandY1 - 1, static_cast<int>(std::floor(std::max({a.y, b.y, c.y}))));
    const float inv = 1.0f / area;
    for (int py = y0; py <= y1; ++py) {
      uint16_t* out = outDepth.Row<uint16_t>(py);
      for (int px = x0; px <= x1; ++px) {
        float wgt[3];
        wgt[0] = ((b.x - px) * (c.y - py) - (b.y - py) * (c.x - px)) * inv;
        wgt[1] = ((c.x - px) * (a.y - py) - (c.y - py) * (a.x - px)) * inv;
        wgt[2] = 1.0f - wgt[0] - wgt[1];
        // The small tolerance keeps a pixel on the edge shared by two triangles from being refused
        // by both through rounding.
        constexpr float kEdge = -1e-4f;
        if (wgt[0] < kEdge || wgt[1] < kEdge || wgt[2] < kEdge) continue;
        const float z = wgt[0] * a.z + wgt[1] * b.z + wgt[2] * c.z;
        // Keeps depths that round to 1..65535: 0 would read as empty and more would not fit. The
        // negated form also rejects NaN.
        if (!(z >= 0.5f && z < 65535.5f)) continue;
        const uint16_t zi = static_cast<uint16_t>(z + 0.5f);
        // On equal depth the first triangle stays. Squares are visited in the same order in each
        // band, so the result does not depend on how the rows are split.
        if (out[px] != 0 && out[px] <= zi) continue;
        out[px] = zi;
        // Written only when the depth wins, so both outputs describe the same surface.
        custom.Write(static_cast<size_t>(py) * cw + px, idx, wgt);
      }
    }
  };

  ForRowBands(ch, [&](int bandY0, int bandY1) {
    for (int v = 0; v + 1 < h; ++v) {
      // The one-pixel slack costs at most a wasted visit, since `triangle` clips exactly to the
      // band.
      if (std::max(rowMax[v], rowMax[v + 1]) < bandY0 - 1 || std::min(rowMin[v], rowMin[v + 1]) > bandY1) continue;
      for (int u = 0; u + 1 < w; ++u) {
        const int i00 = v * w + u, i10 = i00 + 1, i01 = i00 + w, i11 = i01 + 1;
        const Float3 *p00 = &projected_[i00], *p10 = &projected_[i10], *p01 = &projected_[i01],
                     *p11 = &projected_[i11];
        // One missing corner drops both triangles, so holes in the depth are not bridged.
        if (p00->z <= 0.0f || p10->z <= 0.0f || p01->z <= 0.0f || p11->z <= 0.0f) continue;
        if (std::max({p00->y, p10->y, p01->y, p11->y}) < bandY0 - 1 ||
            std::min({p00->y, p10->y, p01->y, p11->y}) > bandY1)
          continue;
        const float zmin = std::min({p00->z, p10->z, p01->z, p11->z});
        const float zmax = std::max({p00->z, p10->z, p01->z, p11->z});
        // The allowed step grows with distance: 70 mm at 1000 mm, 220 mm at 4000 mm. Beyond it,
        // foreground and background would be joined by a false slope.
        if (!OneSurface(zmin, zmax)) continue;
        // Both triangles share the diagonal from i00 to i11, so together they cover the square
        // without a gap.
        const int t1[3] = {i00, i10, i11};
        const int t2[3] = {i00, i11, i01};
        triangle(t1, bandY0, bandY1);
        triangle(t2, bandY0, bandY1);
      }
    }
  });
}

bool Transformation::DepthImageToColorCamera(const Image& depth, Image& outDepth) {
  const auto& dc = calibration_.depthCameraCalibration;
  const auto& cc = calibration_.colorCameraCalibration;
  // The rays are tested last, so an unsuitable image is refused without building the table.
  if (!IsImage(depth, ImageFormat::Depth16, dc.resolutionWidth, dc.resolutionHeight) ||
      !IsImage(outDepth, ImageFormat::Depth16, cc.resolutionWidth, cc.resolutionHeight) || DepthRays().Empty())
    return false;
  Rasterize(depth, outDepth, NoCustom{});
  outDepth.SetDeviceTimestampUsec(depth.GetDeviceTimestampUsec());
  return true;
}

bool Transformation::DepthImageToColorCameraCustom(const Image& depth, const Image& custom, Image& outDepth,
                                                   Image& outCustom, Interpolation interpolation,
                                                   uint32_t invalidValue) {
  const auto& dc = calibration_.depthCameraCalibration;
  const auto& cc = calibration_.colorCameraCalibration;
  const ImageFormat format = custom.GetFormat();
  if (format != ImageFormat::Custom8 && format != ImageFormat::Custom16) return false;
  if (!IsImage(depth, ImageFormat::Depth16, dc.resolutionWidth, dc.resolutionHeight) ||
      !IsImage(custom, format, dc.resolutionWidth, dc.resolutionHeight) ||
      !IsImage(outDepth, ImageFormat::Depth16, cc.resolutionWidth, cc.resolutionHeight) ||
      !IsImage(outCustom, format, cc.resolutionWidth, cc.resolutionHeight) || DepthRays().Empty())
    return false;
  // The format selects the pixel type, and `invalidValue` is cut to that width: 511 becomes 255
  // for CUSTOM8.
  if (format == ImageFormat::Custom8) {
    Rasterize(depth, outDepth,
              CustomPlane<uint8_t>{&custom, &outCustom, interpolation, static_cast<uint8_t>(invalidValue)});
  } else {
    Rasterize(depth, outDepth,
              CustomPlane<uint16_t>{&custom, &outCustom, interpolation, static_cast<uint16_t>(invalidValue)});
  }
  outDepth.SetDeviceTimestampUsec(depth.GetDeviceTimestampUsec());
  outCustom.SetDeviceTimestampUsec(custom.GetDeviceTimestampUsec());
  return true;
}

bool Transformation::ColorImageToDepthCamera(const Image& depth, const Image& color, Image& outColor) {
  const auto& dc = calibration_.depthCameraCalibration;
  const auto& cc = calibration_.colorCameraCalibration;
  const int w = dc.resolutionWidth, h = dc.resolutionHeight, cw = cc.resolutionWidth, ch = cc.resolutionHeight;
  if (!IsImage(depth, ImageFormat::Depth16, w, h) || !IsImage(color, ImageFormat::ColorBgra32, cw, ch) ||
      !IsImage(outColor, ImageFormat::ColorBgra32, w, h) || DepthRays().Empty())
    return false;
  // The depth surface as the colour camera sees it tells which points it hides.
  auto zbuffer = Image::Create(ImageFormat::Depth16, cw, ch);
  // This also fills projected_, which the loop below reads, so it has to come first.
  Rasterize(depth, *zbuffer, NoCustom{});
  ForRowBands(h, [&](int v0, int v1) {
    for (int v = v0; v < v1; ++v) {
      uint32_t* out = outColor.Row<uint32_t>(v);
      const Float3* proj = projected_.data() + static_cast<size_t>(v) * w;
      for (int u = 0; u < w; ++u) {
        out[u] = 0;
        if (proj[u].z <= 0.0f) continue;
        const int cu = static_cast<int>(proj[u].x + 0.5f), cv = static_cast<int>(proj[u].y + 0.5f);
        // The cast above truncates towards zero: x = -1.2 gives -0.7 and so column 0. Testing the
        // unrounded position rejects such points.
        if (proj[u].x < -0.5f || proj[u].y < -0.5f || cu >= cw || cv >= ch) continue;
        const uint16_t front = zbuffer->Row<uint16_t>(cv)[cu];
        // The tolerance keeps a surface from hiding itself through rounding and interpolation:
        // with 1000 mm in front, a point at 1025 is kept and one at 1050 is hidden. Where no
        // triangle was drawn, `front` is 0 and the colour is taken.
        if (front != 0 && proj[u].z > front + 0.02f * front + 10.0f) continue;
        out[u] = color.Row<uint32_t>(cv)[cu];
      }
    }
  });
  outColor.SetDeviceTimestampUsec(color.GetDeviceTimestampUsec());
  return true;
}

bool Transformation::DepthImageToPointCloud(const Image& depth, CalibrationType camera, Image& outXyz) {
  const CameraCalibration* cam = calibration_.Camera(camera);
  if (!cam) return false;
  const int w = cam->resolutionWidth, h = cam->resolutionHeight;
  // The format of the output is free, as long as each row has room for three int16 per pixel.
  if (!IsImage(depth, ImageFormat::Depth16, w, h) || outXyz.GetWidthPixels() != w ||
      outXyz.GetHeightPixels() != h || outXyz.GetStrideBytes() < 6 * w ||
      outXyz.GetSize() < static_cast<size_t>(outXyz.GetStrideBytes()) * h)
    return false;
  const PixelRays& rays = camera == CalibrationType::Depth ? DepthRays() : ColorRays();
  if (rays.Empty()) return false;
  // Rounds to the nearest millimetre and saturates, so a depth of 40000 becomes 32767 instead of
  // wrapping to a negative value.
  auto clamp16 = [](float v) {
    return static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
  };
  for (int v = 0; v < h; ++v) {
    const uint16_t* row = depth.Row<uint16_t>(v);
    const Float2* ray = rays.Row(v);
    const uint8_t* valid = rays.ValidRow(v);
    int16_t* out = outXyz.Row<int16_t>(v);
    for (int u = 0; u < w; ++u) {
      const float d = row[u];
      if (d == 0.0f || !valid[u]) {
        // Written explicitly, because the caller's image may still hold an earlier cloud.
        out[3 * u] = out[3 * u + 1] = out[3 * u + 2] = 0;
        continue;
      }
      out[3 * u] = clamp16(ray[u].x * d);
      out[3 * u + 1] = clamp16(ray[u].y * d);
      out[3 * u + 2] = clamp16(d);
    }
  }
  outXyz.SetDeviceTimestampUsec(depth.GetDeviceTimestampUsec());
  return true;
}

}  // namespace orvane::k4a
