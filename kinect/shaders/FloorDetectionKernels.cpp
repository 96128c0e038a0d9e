/*
 * Finds a floor plane in a depth image through four compute programs that hand their results on in
 * shared buffers. The first turns depth pixels into points, offsets and a mask; the second reduces
 * the offsets to a range and zeroes the histogram; the third counts offsets into it; the last
 * picks a group of bins and fits a plane to its points. They have to run in that order, because
 * each reads what the earlier ones left behind. In every program an outer function reads the
 * arguments once and returns the function that does the work per tile or group.
 */
#include "kinect/shaders/FloorDetectionKernels.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/graphics/ComputeBuffer.h"
#include "engine/graphics/ComputeProgram.h"
#include "engine/graphics/ProgramRegistry.h"

namespace orvane::FloorShaders {
namespace {

// A missing buffer becomes an empty span, so the size limits computed from it drop to zero and the
// loops below do not touch it.
template <class T>
std::span<T> Data(ComputeBuffer* buffer) {
  if (buffer == nullptr) return {};
  return buffer->Data<T>();
}

// Negative sizes count as zero here; otherwise the conversion to size_t would turn them into huge
// pixel counts.
struct Res {
  int width = 0, height = 0;
  std::size_t Pixels() const { return static_cast<std::size_t>(std::max(width, 0)) * std::max(height, 0); }
};

// A missing width or height reads as 0, which leaves the kernels no pixels to work on.
Res ReadRes(const ComputeArgs& args) {
  const auto r = args.GetInts("PointCloudRes");
  return {r.size() > 0 ? r[0] : 0, r.size() > 1 ? r[1] : 0};
}

// Two 16-bit depths share a word, the even pixel in the low half: pixel 5 is the high half of word
// 2. Past the end the result is 0, which callers treat as no reading.
uint16_t PackedDepth(std::span<const uint32_t> packed, std::size_t i) {
  if (i / 2 >= packed.size()) return 0;
  const uint32_t v = packed[i / 2];
  return static_cast<uint16_t>((i & 1) ? (v >> 16) : (v & 0xFFFFu));
}

// Points within the depth limits, in metres, and their offsets along the up direction.
ComputeProgram MakeOffsetEstProgram() {
  ComputeProgram program{std::string(kOffsetEstShader)};
  KernelInfo info{std::string(kOffsetEstKernel), {8, 8, 1},
                  {"SpaceTable", "DepthMap", "PointCloudPos", "PointCloudOfs", "PointCloudMask"}, {}};
  // The returned function holds spans into the buffers, not copies, so the buffers must stay alive
  // and keep their size until the tiles have run.
  program.AddTileKernel(std::move(info), [](const ComputeArgs& args) -> TileFunction {
    const Res res = ReadRes(args);
    const Vector4 up = args.GetVector("ImuUpVector");
    const int minDepth = args.GetInt("MinDepth");
    const int maxDepth = args.GetInt("MaxDepth");
    const auto table = Data<const float>(args.GetBuffer("SpaceTable"));
    const auto depth = Data<const uint32_t>(args.GetBuffer("DepthMap"));
    const auto pos = Data<float>(args.GetBuffer("PointCloudPos"));
    const auto ofs = Data<float>(args.GetBuffer("PointCloudOfs"));
    const auto mask = Data<uint32_t>(args.GetBuffer("PointCloudMask"));
    // The ray table and the point buffer hold three floats per pixel. The depth buffer is left out
    // of the limit because PackedDepth checks its own bounds.
    const std::size_t pixels = std::min({res.Pixels(), table.size() / 3, pos.size() / 3, ofs.size(), mask.size()});
    return [=](const ThreadTile& t) {
      if (t.z != 0) return;
      for (int y = std::max(t.y0, 0); y < std::min(t.y1, res.height); ++y) {
        for (int x = std::max(t.x0, 0); x < std::min(t.x1, res.width); ++x) {
          const std::size_t i = static_cast<std::size_t>(y) * res.width + x;
          // The index only grows while a tile is walked row by row, so once it passes the limit
          // nothing later in the tile can be inside.
          if (i >= pixels) return;
          const int d = PackedDepth(depth, i);
          const float* s = &table[i * 3];
          // Zero depth is tested apart from MinDepth, since a MinDepth of 0 would let missing
          // readings in. An all-zero ray marks a pixel with no direction, whose point would fall
          // on the sensor itself.
          const bool valid = d > 0 && d >= minDepth && d <= maxDepth && (s[0] != 0.0f || s[1] != 0.0f || s[2] != 0.0f);
          // The ray is scaled by the depth in metres: a reading of 1500 gives a factor of 1.5.
          const float m = valid ? static_cast<float>(d) * 0.001f : 0.0f;
          const float px = s[0] * m, py = s[1] * m, pz = s[2] * m;
          pos[i * 3] = px;
          pos[i * 3 + 1] = py;
          pos[i * 3 + 2] = pz;
          // This is the dot product with the up vector, so with up (0, 1, 0) the offset is simply
          // y. Rejected pixels are written too, which overwrites values of an earlier run; the
          // mask is what tells their 0 from a real offset of 0.
          ofs[i] = valid ? px * up.x + py * up.y + pz * up.z : 0.0f;
          mask[i] = valid ? 1u : 0u;
        }
      }
    };
  });
  return program;
}

// Range of the offsets of the valid points; clears the histogram.
ComputeProgram MakeOffsetMinMaxProgram() {
  ComputeProgram program{std::string(kOffsetMinMaxShader)};
  KernelInfo info{std::string(kOffsetMinMaxKernel), {1, 1, 1},
                  {"PointCloudOfs", "PointCloudMask", "OfsMinMax", "OfsHistBinCount"}, {}};
  program.AddGroupKernel(std::move(info), [](const ComputeArgs& args) -> GroupFunction {
    const Res res = ReadRes(args);
    const auto ofs = Data<const float>(args.GetBuffer("PointCloudOfs"));
    const auto mask = Data<const uint32_t>(args.GetBuffer("PointCloudMask"));
    const auto minMax = Data<float>(args.GetBuffer("OfsMinMax"));
    const auto bins = Data<uint32_t>(args.GetBuffer("OfsHistBinCount"));
    const int binLength = args.GetInt("OfsHistBinLength");
    return [=](Int3 g) {
      // One group scans the whole image, so further groups of a larger dispatch return at once.
      if (g.x != 0 || g.y != 0 || g.z != 0 || minMax.size() < 2) return;
      float lo = std::numeric_limits<float>::max(), hi = std::numeric_limits<float>::lowest();
      const std::size_t n = std::min({res.Pixels(), ofs.size(), mask.size()});
      for (std::size_t i = 0; i < n; ++i) {
        if (!mask[i]) continue;
        lo = std::min(lo, ofs[i]);
        hi = std::max(hi, ofs[i]);
      }
      // With no valid point the limits still hold their starting values, lo above hi, and the
      // range becomes 0 to 0.
      if (lo > hi) lo = hi = 0.0f;
      minMax[0] = lo;
      minMax[1] = hi;
      // The histogram program adds to the counters and never resets them, so without this clearing
      // the counts of successive runs would pile up.
      std::fill_n(bins.begin(), std::min<std::size_t>(bins.size(), std::max(binLength, 0)), 0u);
    };
  });
  return program;
}

// Histogram of the offsets above the minimum, in bins of BinSize; each band of rows counts into
// its own histogram and adds it to the buffer.
ComputeProgram MakeOffsetHistProgram() {
  ComputeProgram program{std::string(kOffsetHistShader)};
  KernelInfo info{std::string(kOffsetHistKernel), {1, 1, 1},
                  {"PointCloudOfs", "PointCloudMask", "OfsMinMax", "OfsHistBinCount"}, {}};
  program.AddTileKernel(std::move(info), [](const ComputeArgs& args) -> TileFunction {
    const Res res = ReadRes(args);
    const auto ofs = Data<const float>(args.GetBuffer("PointCloudOfs"));
    const auto mask = Data<const uint32_t>(args.GetBuffer("PointCloudMask"));
    const auto minMax = Data<const float>(args.GetBuffer("OfsMinMax"));
    ComputeBuffer* binBuffer = args.GetBuffer("OfsHistBinCount");
    // The bin count is cut to the buffer's size, so the atomic adds below stay inside it.
    const int length = std::min(args.GetInt("OfsHistBinLength"), binBuffer ? binBuffer->Count() : 0);
    const float binSize = args.GetFloat("BinSize");
    const float lo = minMax.empty() ? 0.0f : minMax[0];
    return [=](const ThreadTile& t) {
      // Written as a negated comparison so that a NaN bin size is refused along with zero and
      // negative ones.
      if (t.z != 0 || length <= 0 || !(binSize > 0.0f)) return;
      // Counting into a private histogram costs one atomic add per filled bin and tile instead of
      // one per pixel.
      std::vector<uint32_t> local(length, 0u);
      for (int y = std::max(t.y0, 0); y < std::min(t.y1, res.height); ++y) {
        for (int x = std::max(t.x0, 0); x < std::min(t.x1, res.width); ++x) {
          const std::size_t i = static_cast<std::size_t>(y) * res.width + x;
          if (i >= mask.size() || i >= ofs.size() || !mask[i]) continue;
          const float b = (ofs[i] - lo) / binSize;
          // With a minimum of -1.0 and bins of 0.05, an offset of -0.42 gives 11.6 and lands in
          // bin 11. Offsets beyond the last bin are counted in the last bin.
          const int bin = std::clamp(static_cast<int>(b), 0, length - 1);
          ++local[bin];
        }
      }
      for (int b = 0; b < length; ++b)
        if (local[b]) binBuffer->InterlockedAdd<uint32_t>(b, local[b]);
    };
  });
  return program;
}

// The lowest group of BinAggregation bins holding at least MinimumFloorPointCount points, its
// points and the plane fitted to them.
ComputeProgram MakePlanePointsProgram() {
  ComputeProgram program{std::string(kPlanePointsShader)};
  KernelInfo info{std::string(kPlanePointsKernel),
                  {1, 1, 1},
                  {"OfsHistBinCount", "PointCloudPos", "PointCloudOfs", "PointCloudMask", "OfsMinMax",
                   "OfsHistBinLeft", "HistCumulativeCount", "InlierIndices", "PlanePosNorm"},
                  {}};
  program.AddGroupKernel(std::move(info), [](const ComputeArgs& args) -> GroupFunction {
    const auto bins = Data<const uint32_t>(args.GetBuffer("OfsHistBinCount"));
    const auto pos = Data<const float>(args.GetBuffer("PointCloudPos"));
    const auto ofs = Data<const float>(args.GetBuffer("PointCloudOfs"));
    const auto mask = Data<const uint32_t>(args.GetBuffer("PointCloudMask"));
    const auto minMax = Data<const float>(args.GetBuffer("OfsMinMax"));
    const auto binLeft = Data<float>(args.GetBuffer("OfsHistBinLeft"));
    const auto cumulative = Data<uint32_t>(args.GetBuffer("HistCumulativeCount"));
    const auto inliers = Data<uint32_t>(args.GetBuffer("InlierIndices"));
    const auto result = Data<float>(args.GetBuffer("PlanePosNorm"));
    const int length = std::min({args.GetInt("OfsHistBinLength"), static_cast<int>(bins.size()),
                                 static_cast<int>(binLeft.size()), static_cast<int>(cumulative.size())});
    // Limiting the points to the size of the inlier buffer as well means the inlier list cannot
    // overflow, even if every point is accepted.
    const std::size_t points =
        std::min({static_cast<std::size_t>(std::max(args.GetInt("PointCloudOfsLength"), 0)), ofs.size(), mask.size(),
                  pos.size() / 3, inliers.size()});
    const float binSize = args.GetFloat("BinSize");
    const int aggregation = std::max(args.GetInt("BinAggregation"), 1);
    // The threshold is at least 1, so an empty group can never pass as the floor.
    const uint32_t minCount = static_cast<uint32_t>(std::max(args.GetInt("MinimumFloorPointCount"), 1));
    return [=](Int3 g) {
      if (g.x != 0 || g.y != 0 || g.z != 0 || result.size() < kPlanePosNormLength) return;
      // Clearing first makes every early return below report a zero normal, which means no floor.
      // Elements after the eighth stay zero in any case.
      std::fill(result.begin(), result.begin() + kPlanePosNormLength, 0.0f);
      if (length <= 0 || minMax.size() < 2) return;
      const float lo = minMax[0];
      uint32_t sum = 0;
      // The cumulative count excludes the bin itself: counts 3, 5, 2 give 0, 3, 8 and a final sum
      // of 10.
      for (int b = 0; b < length; ++b) {
        binLeft[b] = lo + static_cast<float>(b) * binSize;
        cumulative[b] = sum;  // points below bin b
        sum += bins[b];
      }
      int first = -1;
      for (int b = 0; b < length; ++b) {
        const int end = std::min(b + aggregation, length);
        // The difference of two running counts gives the group's size without adding its bins
        // again. For counts 3, 5, 2 and groups of two, bin 0 gives 8 - 0 = 8 and bin 1 gives 10 -
        // 3 = 7, where sum stands in because the group reaches the end. Groups starting near the
        // top hold fewer bins.
        const uint32_t inGroup = (end < length ? cumulative[end] : sum) - cumulative[b];
        if (inGroup >= minCount) {
          first = b;
          break;
        }
      }
      if (first < 0) return;
      const int last = std::min(first + aggregation, length);
      const float from = binLeft[first];
      double sx = 0, sy = 0, sz = 0, sxx = 0, sxy = 0, sxz = 0, syy = 0, syz = 0, szz = 0;
      std::size_t count = 0;
      for (std::size_t i = 0; i < points; ++i) {
        if (!mask[i]) continue;
        const float o = ofs[i];
        // The bin has to be computed exactly as in the histogram program; a different rounding or
        // clamp would select other points than those counted for the group.
        const int bin = std::clamp(static_cast<int>((o - lo) / binSize), 0, length - 1);
        if (bin < first || bin >= last) continue;
        // Entries past the final count keep whatever an earlier run wrote, so readers need the
        // count in result[6].
        inliers[count++] = static_cast<uint32_t>(i);
        const double x = pos[i * 3], y = pos[i * 3 + 1], z = pos[i * 3 + 2];
        sx += x, sy += y, sz += z;
        sxx += x * x, sxy += x * y, sxz += x * z, syy += y * y, syz += y * z, szz += z * z;
      }
      // With fewer than three points the fit is all zero, yet the count and the edge are still
      // stored. The normal, not the count, tells whether a plane was found.
      const PlaneFit fit = FitPlane(sx, sy, sz, sxx, sxy, sxz, syy, syz, szz, count);
      result[0] = fit.point.x, result[1] = fit.point.y, result[2] = fit.point.z;
      result[3] = fit.normal.x, result[4] = fit.normal.y, result[5] = fit.normal.z;
      result[6] = static_cast<float>(count);
      result[7] = from;
    };
  });
  return program;
}

}  // namespace

// Works from sums alone, so a caller can gather them in a single pass over the points and need not
// keep the points.
PlaneFit FitPlane(double sumX, double sumY, double sumZ, double sxx, double sxy, double sxz, double syy,
                  double syz, double szz, std::size_t count) {
  if (count < 3) return {};
  const double n = static_cast<double>(count);
  const double cx = sumX / n, cy = sumY / n, cz = sumZ / n;
  // Covariance about the centroid.
  const double xx = sxx / n - cx * cx, xy = sxy / n - cx * cy, xz = sxz / n - cx * cz;
  // Each term is the mean of the products less the product of the means, a small difference of
  // possibly large numbers, which is why the sums are kept in double.
  const double yy = syy / n - cy * cy, yz = syz / n - cy * cz, zz = szz / n - cz * cz;
  // The normal is the axis the points spread least along: solve the plane with the largest
  // determinant among the three that keep one coordinate as the unknown.
  const double detX = yy * zz - yz * yz, detY = xx * zz - xz * xz, detZ = xx * yy - xy * xy;
  // For points on a level floor xy, yy and yz are zero, so detX and detZ vanish, detY wins and the
  // normal comes out as (0, 1, 0). Dividing by the largest determinant's solution keeps the result
  // away from a near-zero vector.
  const double detMax = std::max({detX, detY, detZ});
  PlaneFit fit;
  fit.point = Vector3(static_cast<float>(cx), static_cast<float>(cy), static_cast<float>(cz));
  // Points on one line, or all in one place, make the three determinants zero. The centroid is
  // still returned, with a zero normal; a NaN ends here too.
  if (!(detMax > 0.0)) return fit;
  double nx, ny, nz;
  // Exact comparison is sound here because detMax is a copy of one of the three values.
  if (detMax == detX) {
    nx = detX, ny = xz * yz - xy * zz, nz = xy * yz - xz * yy;
  } else if (detMax == detY) {
    nx = xz * yz - xy * zz, ny = detY, nz = xy * xz - yz * xx;
  } else {
    nx = xy * yz - xz * yy, ny = xy * xz - yz * xx, nz = detZ;
  }
  const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
  if (!(len > 0.0) || !std::isfinite(len)) return fit;
  fit.normal = Vector3(static_cast<float>(nx / len), static_cast<float>(ny / len), static_cast<float>(nz / len));
  return fit;
}

// KinectShaders::RegisterPrograms calls this, so the floor programs are registered together with
// the sensor image programs.
void RegisterPrograms(ProgramRegistry& registry) {
  registry.RegisterComputeProgram(MakeOffsetEstProgram());
  registry.RegisterComputeProgram(MakeOffsetMinMaxProgram());
  registry.RegisterComputeProgram(MakeOffsetHistProgram());
  registry.RegisterComputeProgram(MakePlanePointsProgram());
}

}  // namespace orvane::FloorShaders
