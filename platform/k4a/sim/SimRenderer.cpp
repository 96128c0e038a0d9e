/*
 * Renders captures of a room with people by casting one ray per pixel, giving colour, infrared and
 * depth images plus the true bodies behind them. The constructor does the lasting work once:
 * camera poses, ray tables, the empty room as each camera sees it, and a noise table. A frame
 * starts from a copy of that room, turns the bodies into capsules and draws them over it with a
 * depth buffer, in bands of rows. Depth readings are then derived from the finished buffer. The
 * frame buffers are members, so a renderer serves one Render call at a time.
 */
#include "platform/k4a/sim/SimRenderer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "platform/k4a/K4AParallel.h"
#include "platform/k4a/sim/SimCalibration.h"
#include "platform/k4abt/JointConvention.h"

namespace orvane::k4a::sim {
namespace {

using namespace k4abt;

// Stands for a ray that hits nothing; being infinite, it loses each nearest-hit comparison against
// a real depth.
constexpr float kNone = std::numeric_limits<float>::infinity();
// Must stay a power of two, because lookups wrap with `& (kNoiseTableSize - 1)`.
constexpr size_t kNoiseTableSize = 1u << 16;
// A body with fewer depth readings than this is left out of the true bodies and of their index
// map.
constexpr int kMinBodyPixels = 300;
// Below this infrared albedo a surface returns too little light for every pixel to read.
constexpr float kDarkAlbedo = 0.3f;

// A well-mixed 32-bit hash (for per-pixel, per-frame choices that repeat with the frame).
uint32_t Hash(uint64_t a) {
  a ^= a >> 33;
  a *= 0xff51afd7ed558ccdull;
  a ^= a >> 33;
  a *= 0xc4ceb9fe1a85ec53ull;
  a ^= a >> 33;
  return static_cast<uint32_t>(a);
}
// Uses the top 24 bits of the hash, which a float holds exactly, so the result lies in [0, 1) and
// cannot round up to 1.
float Uniform(uint64_t a) { return static_cast<float>(Hash(a) >> 8) * (1.0f / 16777216.0f); }

// The field of view of a depth mode on its image: the narrow modes see a rounded hexagon whose
// corners miss the image's, the wide ones a circle inside it.
bool InFieldOfView(DepthMode mode, int u, int v, int w, int h) {
  // Pixel centres are mapped to -1..1 on both axes. In the narrow shape an image corner gives 1 +
  // 0.75 = 1.75 and is cut, while the middle of a side gives at most 1 and stays; along the top
  // edge the image is kept up to |x| = 0.7.
  const float x = (static_cast<float>(u) + 0.5f) / (0.5f * static_cast<float>(w)) - 1.0f;
  const float y = (static_cast<float>(v) + 0.5f) / (0.5f * static_cast<float>(h)) - 1.0f;
  if (mode == DepthMode::Wfov2x2Binned || mode == DepthMode::WfovUnbinned) return x * x + y * y <= 1.0f;
  return std::fabs(x) + 0.75f * std::fabs(y) <= 1.45f;
}

enum class Part : uint8_t { Shirt, Trousers, Skin, Head, Shoes };

struct Rgb {
  float r, g, b;
};

uint32_t Bgra(float r, float g, float b) {
  // The clamp comes before the cast because converting a negative or too large float to an integer
  // is undefined.
  auto c = [](float v) { return static_cast<uint32_t>(std::clamp(v, 0.0f, 255.0f)); };
  return c(b) | (c(g) << 8) | (c(r) << 16) | 0xFF000000u;
}

float InfraredAlbedo(Part part) {
  switch (part) {
    case Part::Shirt: return 0.6f;
    case Part::Trousers: return 0.4f;
    case Part::Skin: return 0.8f;
    case Part::Head: return 0.7f;
    case Part::Shoes: return 0.2f;
  }
  return 0.5f;
}

// Clothes vary from visitor to visitor.
Rgb PartColor(Part part, uint32_t id) {
  static constexpr Rgb kShirts[] = {{178, 40, 48}, {40, 120, 70}, {220, 180, 40}, {60, 90, 170}, {200, 200, 205}};
  static constexpr Rgb kTrousers[] = {{40, 50, 110}, {50, 45, 40}, {110, 100, 80}};
  switch (part) {
    case Part::Shirt: return kShirts[id % 5];
    case Part::Trousers: return kTrousers[id % 3];
    case Part::Skin:
    case Part::Head: return {224, 172, 140};
    case Part::Shoes: return {30, 28, 28};
  }
  return {128, 128, 128};
}

// Body surface around each joint, for the occlusion test of its confidence.
float JointRadius(int joint) {
  switch (joint) {
    case kPelvis:
    case kSpineNavel:
    case kSpineChest: return 0.15f;
    case kHipLeft:
    case kHipRight: return 0.11f;
    case kHead:
    case kNose:
    case kEyeLeft:
    case kEarLeft:
    case kEyeRight:
    case kEarRight: return 0.12f;
    case kKneeLeft:
    case kKneeRight:
    case kAnkleLeft:
    case kAnkleRight: return 0.08f;
    default: return 0.06f;
  }
}

// Limits in metres, compared with the depth along the camera's z axis. The default is for modes
// without depth images, for which Render returns before it reads the range.
void RangeOf(DepthMode mode, float& minRange, float& maxRange) {
  switch (mode) {
    case DepthMode::Nfov2x2Binned: minRange = 0.5f, maxRange = 5.46f; break;
    case DepthMode::NfovUnbinned: minRange = 0.5f, maxRange = 3.86f; break;
    case DepthMode::Wfov2x2Binned: minRange = 0.25f, maxRange = 2.88f; break;
    case DepthMode::WfovUnbinned: minRange = 0.25f, maxRange = 2.21f; break;
    default: minRange = 0.0f, maxRange = 0.0f; break;
  }
}

// Nearest positive hit of the ray t * d (d.z = 1) with the capsule a-b of radius r.
float HitCapsule(const Vector3& d, const Vector3& a, const Vector3& b, float r, float dd) {
  // The camera sits at the origin, so the ray starts there and `oa` is simply -a. As d.z is 1, the
  // returned t is the z depth itself and not the length of the ray. `dd` is the dot product of d
  // with itself, passed in so that it is computed once per pixel.
  const Vector3 ba = b - a;
  const Vector3 oa{-a.x, -a.y, -a.z};
  const float baba = Vector3::Dot(ba, ba);
  const float oaoa = Vector3::Dot(oa, oa);
  float best = kNone;
  if (baba > 1e-10f) {
    const float bard = Vector3::Dot(ba, d), baoa = Vector3::Dot(ba, oa), rdoa = Vector3::Dot(d, oa);
    const float qa = baba * dd - bard * bard;
    const float qb = baba * rdoa - baoa * bard;
    const float qc = baba * oaoa - baoa * baoa - r * r * baba;
    const float h = qb * qb - qa * qc;
    // A ray that misses the endless cylinder around the axis also misses both end spheres, which
    // lie inside it.
    if (h < 0.0f) return kNone;
    // When qa is close to zero the ray runs along the axis, and only the end spheres can be hit.
    if (qa > 1e-12f) {
      const float t = (-qb - std::sqrt(h)) / qa;
      const float y = baoa + t * bard;
      // y is the position along the axis scaled by baba, so 0 to baba is the stretch between the
      // end points; beyond it the spheres decide.
      if (t > 0.0f && y > 0.0f && y < baba) return t;
    }
  }
  // The end spheres.
  for (const Vector3* c : {&a, &b}) {
    const Vector3 oc{-c->x, -c->y, -c->z};
    const float qb = Vector3::Dot(d, oc);
    const float qc = Vector3::Dot(oc, oc) - r * r;
    const float h = qb * qb - dd * qc;
    if (h < 0.0f) continue;
    // The smaller root is the near side. A sphere of radius 0.11 centred 2 m straight ahead has qb
    // = -2 and h = 0.0121, which gives t = 1.89.
    const float t = (-qb - std::sqrt(h)) / dd;
    if (t > 0.0f) best = std::min(best, t);
    // Both ends coincide, as they do for the head, so the second sphere would repeat the first.
    if (baba <= 1e-10f) break;
  }
  return best;
}

// Applies w first and e second. The extrinsics hold their translation in millimetres and the scene
// is in metres, hence the factor 0.001.
RigidTransform Compose(const Extrinsics& e, const RigidTransform& w) {
  RigidTransform out;
  const auto& R = e.rotation;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      out.r[r * 3 + c] = R[r * 3] * w.r[c] + R[r * 3 + 1] * w.r[3 + c] + R[r * 3 + 2] * w.r[6 + c];
  const Vector3 t = Vector3{R[0] * w.t.x + R[1] * w.t.y + R[2] * w.t.z, R[3] * w.t.x + R[4] * w.t.y + R[5] * w.t.z,
                            R[6] * w.t.x + R[7] * w.t.y + R[8] * w.t.z};
  out.t = t + Vector3{e.translation[0] * 0.001f, e.translation[1] * 0.001f, e.translation[2] * 0.001f};
  return out;
}

// World point of camera point p.
Vector3 CameraToWorld(const RigidTransform& m, const Vector3& p) {
  // Undoes the camera transform by multiplying with the transposed matrix, which is its inverse
  // only because the matrix is a pure rotation.
  const Vector3 q = p - m.t;
  return {m.r[0] * q.x + m.r[3] * q.y + m.r[6] * q.z, m.r[1] * q.x + m.r[4] * q.y + m.r[7] * q.z,
          m.r[2] * q.x + m.r[5] * q.y + m.r[8] * q.z};
}

}  // namespace

// One capsule of a body, ready to draw in one view; equal end points make it a sphere. The body
// slot is kept in 8 bits, like the owner maps that it is written to.
struct CaptureRenderer::Primitive {
  Vector3 a, b;  // camera space
  float radius;
  uint8_t body;  // slot in the frame's body list
  Part part;
  uint32_t id;
  Vector3 upCam, backCam;  // for the hair of the head
  int x0, x1, y0, y1;      // pixel box
};

CaptureRenderer::CaptureRenderer(const orvane::sim::SceneModel& scene, const Calibration& calibration, const DeviceConfiguration& config)
    : scene_(scene), calibration_(calibration), config_(config) {
  const orvane::sim::SensorSetup& s = scene.Setup().sensor;
  depthRotation_ = Quaternion::Euler(s.tiltDeg + kDepthCameraTiltDeg, 0.0f, 0.0f);
  // World to depth camera: un-rotate, then x and y flipped (the camera's x runs right, y down).
  const Quaternion inv = Quaternion::Inverse(depthRotation_);
  const Vector3 axes[3] = {inv * Vector3{1, 0, 0}, inv * Vector3{0, 1, 0}, inv * Vector3{0, 0, 1}};
  for (int c = 0; c < 3; ++c) {
    // Column c is the image of world axis c. Flipping two axes rather than one keeps the matrix a
    // proper rotation, on which CameraToWorld relies.
    worldToDepth_.r[c] = -axes[c].x;
    worldToDepth_.r[3 + c] = -axes[c].y;
    worldToDepth_.r[6 + c] = axes[c].z;
  }
  // Chosen so that the sensor's position, `height` metres above the floor, maps to the camera's
  // origin.
  worldToDepth_.t = Vector3::zero - worldToDepth_.Rotate({0.0f, s.height, 0.0f});

  const Vector3 up = worldToDepth_.Rotate({0, 1, 0});
  const auto& ra = calibration_.accelExtrinsics.rotation;
  // An accelerometer at rest reads the push against gravity, so the vector points up with length
  // 9.81. It is turned from the depth camera's axes into those of the accelerometer.
  restAcceleration_ = {9.81f * (ra[0] * up.x + ra[1] * up.y + ra[2] * up.z),
                       9.81f * (ra[3] * up.x + ra[4] * up.y + ra[5] * up.z),
                       9.81f * (ra[6] * up.x + ra[7] * up.y + ra[8] * up.z)};

  passive_ = config.depthMode == DepthMode::PassiveIr;
  depthOn_ = config.depthMode != DepthMode::Off && !passive_;
  irOn_ = config.depthMode != DepthMode::Off;
  colorOn_ = config.colorResolution != ColorResolution::Off;
  // Passive infrared counts as infrared without depth, so the depth view is still built for it.
  RangeOf(config.depthMode, minRange_, maxRange_);

  if (irOn_) {
    depth_.rays = PixelRays(calibration_.depthCameraCalibration);
    depth_.worldToCamera = worldToDepth_;
    depth_.width = depth_.rays.Width();
    depth_.height = depth_.rays.Height();
    BuildRoom(depth_, false);
    fieldOfView_.resize(static_cast<size_t>(depth_.width) * depth_.height);
    // Without `invalidCorners` the mask is true everywhere. It is applied to the depth readings
    // only; the infrared image keeps its corners.
    for (int v = 0; v < depth_.height; ++v)
      for (int u = 0; u < depth_.width; ++u)
        fieldOfView_[static_cast<size_t>(v) * depth_.width + u] =
            !s.invalidCorners || InFieldOfView(config.depthMode, u, v, depth_.width, depth_.height);
  }
  if (colorOn_) {
    color_.rays = PixelRays(calibration_.colorCameraCalibration);
    // The colour camera's pose hangs on the depth camera's, so a change of tilt or height moves
    // both.
    color_.worldToCamera = Compose(calibration_.colorCameraCalibration.extrinsics, worldToDepth_);
    color_.width = color_.rays.Width();
    color_.height = color_.rays.Height();
    BuildRoom(color_, true);
  }
  // The fixed seed fills the same table for each renderer, so a frame's noise depends on its index
  // and not on earlier frames.
  std::mt19937 rng(12345);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  noise_.resize(kNoiseTableSize);
  for (float& n : noise_) n = normal(rng);
}

// Casts each pixel's ray against the floor and the back wall and stores the result as the
// background that Render copies per frame. A depth of 0 means no surface, which Rasterize treats
// as free to draw on.
void CaptureRenderer::BuildRoom(View& view, bool withColor) {
  const size_t count = static_cast<size_t>(view.width) * view.height;
  view.roomZ.assign(count, 0.0f);
  view.roomAlbedo.assign(count, 0.0f);
  if (withColor) view.roomColor.assign(count, Bgra(0, 0, 0));
  const RigidTransform& m = view.worldToCamera;
  const float wall = scene_.Setup().room.wallDistance;
  struct Plane {
    Vector3 n;
    float d;
  };
  // n_w . p = d_w in the world becomes (R n_w) . x = d_w + (R n_w) . t in the camera.
  auto plane = [&](const Vector3& nw, float dw) {
    const Vector3 n = m.Rotate(nw);
    return Plane{n, dw + Vector3::Dot(n, m.t)};
  };
  // For the depth camera at a height of 1 m the floor gets d = -1, so a ray with n . d = -0.5
  // meets it at depth 2.
  const Plane floor = plane({0, 1, 0}, 0.0f), back = plane({0, 0, 1}, wall);
  for (int v = 0; v < view.height; ++v) {
    for (int u = 0; u < view.width; ++u) {
      if (!view.rays.Valid(u, v)) continue;
      const Float2& ray = view.rays.At(u, v);
      const Vector3 d{ray.x, ray.y, 1.0f};
      float t = kNone;
      bool isFloor = false;
      for (const Plane* p : {&floor, &back}) {
        const float nd = Vector3::Dot(p->n, d);
        // A ray parallel to the plane never meets it, and the division below would blow up.
        if (std::fabs(nd) < 1e-9f) continue;
        const float tp = p->d / nd;
        // Keeps the nearer plane in front of the camera; a negative tp lies behind it.
        if (tp > 0.0f && tp < t) {
          t = tp;
          isFloor = p == &floor;
        }
      }
      if (t == kNone) continue;
      const size_t i = static_cast<size_t>(v) * view.width + u;
      view.roomZ[i] = t;
      view.roomAlbedo[i] = isFloor ? 0.5f : 0.7f;
      if (!withColor) continue;
      const Vector3 w = CameraToWorld(m, d * t);
      float r, g, b;
      if (isFloor) {  // wooden tiles of half a metre
        // std::floor rather than a plain cast keeps the tiles equal across zero: x = 0.7 and z =
        // -0.2 give 1 + (-1) = 0, an even tile, where truncation would make the tiles around zero
        // twice as wide.
        const bool odd = (static_cast<int>(std::floor(w.x / 0.5f)) + static_cast<int>(std::floor(w.z / 0.5f))) & 1;
        r = odd ? 150.0f : 122.0f, g = odd ? 118.0f : 94.0f, b = odd ? 86.0f : 68.0f;
        const float fade = 1.0f / (1.0f + 0.08f * t);
        r *= fade, g *= fade, b *= fade;
      } else if (w.y < 0.1f) {  // skirting board
        r = 90, g = 80, b = 70;
      } else if (w.y > 1.0f && w.y < 1.08f) {  // rail
        r = 160, g = 150, b = 130;
      } else if (w.y > 1.25f && w.y < 1.85f && std::fabs(w.x - 1.1f) < 0.35f) {  // posters
        r = 40, g = 110, b = 160;
      } else if (w.y > 1.3f && w.y < 1.8f && std::fabs(w.x + 1.2f) < 0.3f) {
        r = 190, g = 120, b = 40;
      } else {
        // Brightens the wall from 0.85 at the floor to full colour at 2.5 m and above.
        const float shade = 0.85f + 0.15f * std::clamp(w.y / 2.5f, 0.0f, 1.0f);
        r = 205 * shade, g = 195 * shade, b = 175 * shade;
      }
      view.roomColor[i] = Bgra(r, g, b);
    }
  }
}

// Builds the capsules of the bodies for one view, each with the box of pixels that Rasterize has
// to test. Their order does not affect which surface is nearest, since the depth buffer decides
// that.
std::vector<CaptureRenderer::Primitive> CaptureRenderer::Primitives(const std::vector<orvane::sim::SceneModel::PlacedBody>& bodies,
                                                      const View& view) const {
  struct Limb {
    int a, b;
    float r;
    Part part;
  };
  static constexpr Limb kLimbs[] = {
      {kPelvis, kSpineChest, 0.14f, Part::Shirt},      {kSpineChest, kNeck, 0.12f, Part::Shirt},
      {kShoulderLeft, kShoulderRight, 0.07f, Part::Shirt}, {kHipLeft, kHipRight, 0.11f, Part::Trousers},
      {kNeck, kHead, 0.05f, Part::Skin},               {kHead, kHead, 0.11f, Part::Head},
      {kShoulderLeft, kElbowLeft, 0.055f, Part::Shirt}, {kElbowLeft, kWristLeft, 0.04f, Part::Skin},
      {kWristLeft, kHandtipLeft, 0.04f, Part::Skin},   {kShoulderRight, kElbowRight, 0.055f, Part::Shirt},
      {kElbowRight, kWristRight, 0.04f, Part::Skin},   {kWristRight, kHandtipRight, 0.04f, Part::Skin},
      {kHipLeft, kKneeLeft, 0.075f, Part::Trousers},   {kKneeLeft, kAnkleLeft, 0.055f, Part::Trousers},
      {kAnkleLeft, kFootLeft, 0.045f, Part::Shoes},    {kHipRight, kKneeRight, 0.075f, Part::Trousers},
      {kKneeRight, kAnkleRight, 0.055f, Part::Trousers}, {kAnkleRight, kFootRight, 0.045f, Part::Shoes},
  };
  // The view is recognised by its address, so callers must pass the color_ member itself; a copy
  // would get the depth camera's lens.
  const Intrinsics& intr = &view == &color_ ? calibration_.colorCameraCalibration.intrinsics
                                            : calibration_.depthCameraCalibration.intrinsics;
  std::vector<Primitive> prims;
  for (size_t slot = 0; slot < bodies.size(); ++slot) {
    const auto& body = bodies[slot];
    const Vector3 upCam = view.worldToCamera.Rotate({0, 1, 0});
    const Vector3 backCam = view.worldToCamera.Rotate(body.pose.rotation[kHead] * Vector3{0, 0, 1});
    for (const Limb& limb : kLimbs) {
      Primitive p;
      p.a = view.worldToCamera.Apply(body.pose.position[limb.a]);
      p.b = view.worldToCamera.Apply(body.pose.position[limb.b]);
      // The head is one sphere centred 3 cm above its joint, measured along the world's vertical.
      if (limb.part == Part::Head) p.a = p.b = view.worldToCamera.Apply(body.pose.position[kHead] + Vector3{0, 0.03f, 0});
      p.radius = limb.r;
      p.body = static_cast<uint8_t>(slot);
      p.part = limb.part;
      p.id = body.id;
      p.upCam = upCam;
      p.backCam = backCam;
      // Drops the capsule as soon as its nearest point is within 5 cm of the camera plane, so the
      // corners projected below keep a positive z.
      if (std::min(p.a.z, p.b.z) - p.radius < 0.05f) continue;  // at or behind the lens
      // Pixel box from the corners of the 3-D box.
      float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
      bool whole = false;
      for (int c = 0; c < 8 && !whole; ++c) {
        // The three bits of c pick the low or high side on x, y and z, so 0 to 7 visits all eight
        // corners.
        const Float3 corner{((c & 1) ? std::max(p.a.x, p.b.x) + p.radius : std::min(p.a.x, p.b.x) - p.radius),
                            ((c & 2) ? std::max(p.a.y, p.b.y) + p.radius : std::min(p.a.y, p.b.y) - p.radius),
                            ((c & 4) ? std::max(p.a.z, p.b.z) + p.radius : std::min(p.a.z, p.b.z) - p.radius)};
        Float2 px;
        if (ProjectToPixel(intr, corner, px) != ConversionResult::Valid) {
          whole = true;
          break;
        }
        x0 = std::min(x0, px.x), x1 = std::max(x1, px.x), y0 = std::min(y0, px.y), y1 = std::max(y1, px.y);
      }
      if (whole) {
        // If one corner cannot be projected the box is unknown, so the whole image is tested; that
        // is slower but cuts nothing off.
        p.x0 = 0, p.y0 = 0, p.x1 = view.width - 1, p.y1 = view.height - 1;
      } else {
        // The margin is 3 pixels plus 5 percent of the size: a box 100 pixels wide grows by 8 on
        // each side.
        const float mx = 3.0f + 0.05f * (x1 - x0), my = 3.0f + 0.05f * (y1 - y0);
        p.x0 = std::max(0, static_cast<int>(x0 - mx));
        p.x1 = std::min(view.width - 1, static_cast<int>(x1 + mx));
        p.y0 = std::max(0, static_cast<int>(y0 - my));
        p.y1 = std::min(view.height - 1, static_cast<int>(y1 + my));
      }
      // A box entirely outside the image comes out of the clamping with its ends reversed and is
      // dropped here.
      if (p.x0 <= p.x1 && p.y0 <= p.y1) prims.push_back(p);
    }
  }
  return prims;
}

// Draws the capsules into rows rowBegin to rowEnd - 1 and writes nowhere else, which lets bands
// share the buffers without locks. `z` must already hold the room's depth. Owner, albedo and
// colour are optional outputs; a null pointer skips them.
void CaptureRenderer::Rasterize(const View& view, const std::vector<Primitive>& prims, int rowBegin, int rowEnd,
                         std::vector<float>& z, std::vector<uint8_t>* owner, std::vector<float>* albedo,
                         uint32_t* color, int colorStride) const {
  for (const Primitive& p : prims) {
    const Rgb base = PartColor(p.part, p.id);
    const float ir = InfraredAlbedo(p.part);
    // The light comes from above and from the camera's side, as -z points back to the viewer.
    const Vector3 light = (p.upCam * 0.6f + Vector3{0, 0, -1}).Normalized();
    for (int v = std::max(p.y0, rowBegin); v <= std::min(p.y1, rowEnd - 1); ++v) {
      const Float2* rays = view.rays.Row(v);
      const uint8_t* valid = view.rays.ValidRow(v);
      float* zrow = z.data() + static_cast<size_t>(v) * view.width;
      for (int u = p.x0; u <= p.x1; ++u) {
        if (!valid[u]) continue;
        const Vector3 d{rays[u].x, rays[u].y, 1.0f};
        const float dd = d.x * d.x + d.y * d.y + 1.0f;
        const float t = HitCapsule(d, p.a, p.b, p.radius, dd);
        if (!(t < zrow[u] || zrow[u] == 0.0f)) continue;
        // An empty pixel with depth 0 passes the test above even on a miss, so the miss has to be
        // caught here before it is stored.
        if (t == kNone) continue;
        zrow[u] = t;
        const size_t i = static_cast<size_t>(v) * view.width + u;
        if (owner) (*owner)[i] = p.body;
        if (albedo) (*albedo)[i] = ir;
        if (!color) continue;
        // Normal from the nearest point of the axis.
        const Vector3 hit = d * t;
        const Vector3 ba = p.b - p.a;
        const float baba = Vector3::Dot(ba, ba);
        // The clamp to 0..1 picks an end point beyond the caps, so the same formula gives the
        // normal on the cylinder and on the spheres. Dividing by the radius makes its length 1.
        const float s = baba > 1e-10f ? std::clamp(Vector3::Dot(hit - p.a, ba) / baba, 0.0f, 1.0f) : 0.0f;
        const Vector3 n = (hit - (p.a + ba * s)) * (1.0f / p.radius);
        Rgb c = base;
        if (p.part == Part::Head && (Vector3::Dot(n, p.upCam) > 0.35f || Vector3::Dot(n, p.backCam) > 0.3f))
          c = {62, 42, 30};  // hair
        // Surfaces turned away from the light keep 30 percent of their colour.
        const float shade = 0.3f + 0.7f * std::max(0.0f, Vector3::Dot(n, light));
        color[static_cast<size_t>(v) * colorStride + u] = Bgra(c.r * shade, c.g * shade, c.b * shade);
      }
    }
  }
}

std::shared_ptr<Capture> CaptureRenderer::Render(double seconds, uint64_t timestampUsec, uint64_t frameIndex) {
  auto capture = Capture::Create();
  const auto bodies = scene_.BodiesAt(seconds);
  // The device's timing: each depth image a little off its frame's slot, each colour image a
  // little off its depth image (never more than a frame period apart).
  const float jitter = scene_.Setup().sensor.jitterUs;
  const auto offset = [&](uint64_t salt) {
    // Salts 0 and 1 turn the frame index into distinct keys, so depth and colour draw separate
    // offsets that repeat for the same frame. The clamp limits an offset to three times the
    // jitter.
    const float n = noise_[Hash(frameIndex * 2 + salt) & (kNoiseTableSize - 1)];
    return static_cast<int64_t>(std::lround(std::clamp(n, -3.0f, 3.0f) * jitter));
  };
  // Signed, because the delay may be negative. A stamp of 200000 with a delay of 500 and offsets
  // of 20 and -10 gives depth 200520 and colour 200010, as the colour time takes the delay out
  // again.
  const int64_t depthStamp = static_cast<int64_t>(timestampUsec) + config_.depthDelayOffColorUsec + offset(0);
  const uint64_t depthTime = static_cast<uint64_t>(std::max<int64_t>(0, depthStamp));
  const uint64_t colorTime =
      static_cast<uint64_t>(std::max<int64_t>(0, depthStamp - config_.depthDelayOffColorUsec + offset(1)));

  if (colorOn_) {
    auto image = Image::Create(ImageFormat::ColorBgra32, color_.width, color_.height);
    uint32_t* px = image->Row<uint32_t>(0);
    // Resized without clearing, since each band copies its rows of the room before drawing on
    // them.
    colorZ_.resize(color_.roomZ.size());
    colorOwner_.assign(color_.roomZ.size(), kBodyIndexMapBackground);
    const auto prims = Primitives(bodies, color_);
    ForRowBands(color_.height, [&](int v0, int v1) {
      const size_t a = static_cast<size_t>(v0) * color_.width, b = static_cast<size_t>(v1) * color_.width;
      std::copy(color_.roomColor.begin() + a, color_.roomColor.begin() + b, px + a);
      std::copy(color_.roomZ.begin() + a, color_.roomZ.begin() + b, colorZ_.begin() + a);
      Rasterize(color_, prims, v0, v1, colorZ_, &colorOwner_, nullptr, px, color_.width);
    });
    image->SetDeviceTimestampUsec(colorTime);
    capture->SetColorImage(image);
  }
  if (!irOn_) return capture;

  const int w = depth_.width, h = depth_.height;
  const size_t count = static_cast<size_t>(w) * h;
  z_ = depth_.roomZ;
  albedo_ = depth_.roomAlbedo;
  owner_.assign(count, kBodyIndexMapBackground);
  const auto prims = Primitives(bodies, depth_);
  auto ir = Image::Create(ImageFormat::Ir16, w, h);
  uint16_t* irOut = reinterpret_cast<uint16_t*>(ir->GetBuffer());
  ForRowBands(h, [&](int v0, int v1) {
    Rasterize(depth_, prims, v0, v1, z_, &owner_, &albedo_, nullptr, 0);
    for (size_t i = static_cast<size_t>(v0) * w; i < static_cast<size_t>(v1) * w; ++i) {
      const float zmm = z_[i] * 1000.0f;
      float value = 0.0f;
      // Active light falls with the square of the distance: the wall with albedo 0.7 at 2 m gives
      // 0.7 * 2.5e9 / 4e6 = 437. Passive infrared ignores distance and gives 42 there.
      if (z_[i] > 0.0f) value = passive_ ? albedo_[i] * 60.0f : albedo_[i] * 2.5e9f / (zmm * zmm);
      irOut[i] = static_cast<uint16_t>(std::clamp(value, 0.0f, 65535.0f));
    }
  });
  ir->SetDeviceTimestampUsec(depthTime);
  capture->SetIrImage(ir);
  // In passive mode the capture ends here, without a depth image or the attached bodies.
  if (!depthOn_) return capture;

  const orvane::sim::SensorSetup& sensor = scene_.Setup().sensor;
  auto depth = Image::Create(ImageFormat::Depth16, w, h);
  uint16_t* out = reinterpret_cast<uint16_t*>(depth->GetBuffer());
  // Shifts the start in the noise table from frame to frame, so the pattern does not stand still
  // on the image: frame 0 starts at 0 and frame 1 at 31153.
  const size_t noiseStart = static_cast<size_t>((frameIndex * 2654435761u) % kNoiseTableSize);
  // Pixels across a depth edge mix both surfaces; the device drops the far side of the edge.
  auto farSideOfEdge = [&](int u, int v, float a) {
    // True when b is nearer than a by more than 5 cm or 4 percent of b, whichever is larger. Next
    // to a surface at 2 m the limit is 8 cm, so a pixel at 2.1 m is dropped and one at 2.05 m
    // stays.
    auto jump = [a](float b) { return b > 0.0f && a > b && a - b > std::max(0.05f, 0.04f * b); };
    const size_t i = static_cast<size_t>(v) * w + u;
    return (u > 0 && jump(z_[i - 1])) || (u + 1 < w && jump(z_[i + 1])) || (v > 0 && jump(z_[i - w])) ||
           (v + 1 < h && jump(z_[i + w]));
  };
  // A second pass, because the edge test reads the rows above and below, which may belong to
  // another band; z_ must be complete by then.
  ForRowBands(h, [&](int v0, int v1) {
    for (int v = v0; v < v1; ++v) {
      for (int u = 0; u < w; ++u) {
        const size_t i = static_cast<size_t>(v) * w + u;
        const float zm = z_[i];
        // The minimum range is above zero in the depth modes, so pixels without a surface fail
        // here too. The negated form also rejects a NaN.
        if (!(zm >= minRange_ && zm <= maxRange_) || !fieldOfView_[i] ||
            (sensor.invalidEdges && farSideOfEdge(u, v, zm))) {
          out[i] = 0;
          continue;
        }
        // Dark surfaces: the darker, the more pixels without a reading.
        if (sensor.darkHoles && albedo_[i] < kDarkAlbedo &&
            Uniform((frameIndex << 24) ^ i) < 0.8f * (1.0f - albedo_[i] / kDarkAlbedo)) {
          // Only the shoes are dark enough, with albedo 0.2: they lose 0.8 * (1 - 0.2 / 0.3),
          // about 27 percent of their pixels.
          out[i] = 0;
          continue;
        }
        // Noise grows with the square of the distance (the returned light falls with it).
        const float sigma = sensor.noiseMm * zm * zm;
        const float mm = zm * 1000.0f + sigma * noise_[(noiseStart + i) & (kNoiseTableSize - 1)];
        // Adding 0.5 rounds to the nearest millimetre, and the lower limit of 1 keeps a valid
        // reading from turning into 0, which means no reading.
        out[i] = static_cast<uint16_t>(std::clamp(mm + 0.5f, 1.0f, 65535.0f));
      }
    }
  });
  depth->SetDeviceTimestampUsec(depthTime);
  capture->SetDepthImage(depth);

  // The bodies the depth shows, in body-index order, with their map.
  auto truth = std::make_shared<TrueBodies>();
  // Counts only pixels that have a depth reading, so a body that is out of range or hidden does
  // not reach the threshold.
  std::vector<int> pixels(bodies.size(), 0);
  for (size_t i = 0; i < count; ++i)
    if (owner_[i] != kBodyIndexMapBackground && out[i] != 0) ++pixels[owner_[i]];
  std::vector<uint8_t> indexOf(256, kBodyIndexMapBackground);
  const Intrinsics& intr = calibration_.depthCameraCalibration.intrinsics;
  for (size_t slot = 0; slot < bodies.size(); ++slot) {
    if (pixels[slot] < kMinBodyPixels) continue;
    // The index is the body's place in the output list, taken before it is appended. Slots with
    // 5000, 120 and 900 pixels get index 0, background and 1.
    indexOf[slot] = static_cast<uint8_t>(truth->bodies.size());
    TrueBody tb;
    tb.id = bodies[slot].id;
    for (int j = 0; j < kJointCount; ++j) {
      const Vector3 c = depth_.worldToCamera.Apply(bodies[slot].pose.position[j]);
      Joint& joint = tb.skeleton.joints[j];
      joint.position = {c.x * 1000.0f, c.y * 1000.0f, c.z * 1000.0f};
      joint.orientation = TrackerOrientation(j, bodies[slot].pose.rotation[j], depthRotation_);
      Float2 px;
      // Stays None for a joint that cannot be projected or falls outside the image.
      joint.confidenceLevel = ConfidenceLevel::None;
      if (ProjectToPixel(intr, joint.position, px) != ConversionResult::Valid) continue;
      const int pu = static_cast<int>(std::lround(px.x)), pv = static_cast<int>(std::lround(px.y));
      if (pu < 0 || pv < 0 || pu >= w || pv >= h) continue;
      const float surface = z_[static_cast<size_t>(pv) * w + pu];
      // Compares with the noise-free depth. A knee at 2 m has radius 0.08, so it counts as hidden
      // once the surface at its pixel is nearer than 1.84 m.
      const bool hidden = surface > 0.0f && surface < c.z - (JointRadius(j) + 0.08f);
      joint.confidenceLevel = hidden ? ConfidenceLevel::Low : ConfidenceLevel::Medium;
    }
    truth->bodies.push_back(tb);
  }
  auto map = Image::Create(ImageFormat::Custom8, w, h);
  uint8_t* m = map->GetBuffer();
  // Entries never assigned still hold the background value, so bodies below the threshold vanish
  // from the map.
  for (size_t i = 0; i < count; ++i) m[i] = out[i] != 0 ? indexOf[owner_[i]] : kBodyIndexMapBackground;
  map->SetDeviceTimestampUsec(depthTime);
  truth->bodyIndexMap = map;
  if (colorOn_) {
    auto silhouette = Image::Create(ImageFormat::Custom8, color_.width, color_.height);
    uint8_t* sil = silhouette->GetBuffer();
    // Takes its bodies from the colour view alone, so a body too small in the depth image still
    // appears here.
    for (size_t i = 0; i < colorOwner_.size(); ++i) sil[i] = colorOwner_[i] != kBodyIndexMapBackground ? 255 : 0;
    silhouette->SetDeviceTimestampUsec(colorTime);
    truth->colorSilhouette = silhouette;
  }
  capture->SetAttachment(truth);
  return capture;
}

}  // namespace orvane::k4a::sim
