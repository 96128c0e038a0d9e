#include "render/QuadClip.h"

#include <algorithm>

namespace orvane::render {

Rect IntersectRects(const Rect& a, const Rect& b) {
  const float x0 = std::max(a.XMin(), b.XMin()), y0 = std::max(a.YMin(), b.YMin());
  const float x1 = std::min(a.XMax(), b.XMax()), y1 = std::min(a.YMax(), b.YMax());
  return Rect(x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0));
}

namespace {

// One axis of the quad: the edge coordinates p0 (corner 0) and p1 (the far corner) and their
// texture coordinates, clamped into lo..hi with the texture coordinates following.
bool ClipAxis(float& p0, float& p1, float& t0, float& t1, float lo, float hi) {
  const float q0 = std::clamp(p0, lo, hi), q1 = std::clamp(p1, lo, hi);
  if (q0 == q1) return false;
  const float span = p1 - p0;  // not 0: q0 != q1 lie within p0..p1
  const float s0 = t0 + (t1 - t0) * (q0 - p0) / span;
  const float s1 = t0 + (t1 - t0) * (q1 - p0) / span;
  p0 = q0, p1 = q1, t0 = s0, t1 = s1;
  return true;
}

}  // namespace

bool ClipQuad(ScreenQuad& q, const Rect& clip) {
  if (clip.width <= 0.0f || clip.height <= 0.0f) return false;
  const Vector2* c = q.corner;
  const bool aligned = c[0].y == c[1].y && c[2].y == c[3].y && c[0].x == c[3].x && c[1].x == c[2].x;
  if (!aligned) {
    float x0 = c[0].x, x1 = c[0].x, y0 = c[0].y, y1 = c[0].y;
    for (int i = 1; i < 4; ++i) {
      x0 = std::min(x0, c[i].x), x1 = std::max(x1, c[i].x);
      y0 = std::min(y0, c[i].y), y1 = std::max(y1, c[i].y);
    }
    return Rect(x0, y0, x1 - x0, y1 - y0).Overlaps(clip);
  }
  float x0 = c[0].x, x1 = c[1].x, y0 = c[0].y, y1 = c[3].y;
  float u0 = q.uv[0].x, u1 = q.uv[1].x, v0 = q.uv[0].y, v1 = q.uv[3].y;
  if (!ClipAxis(x0, x1, u0, u1, clip.XMin(), clip.XMax())) return false;
  if (!ClipAxis(y0, y1, v0, v1, clip.YMin(), clip.YMax())) return false;
  q.corner[0] = {x0, y0}, q.corner[1] = {x1, y0}, q.corner[2] = {x1, y1}, q.corner[3] = {x0, y1};
  q.uv[0] = {u0, v0}, q.uv[1] = {u1, v0}, q.uv[2] = {u1, v1}, q.uv[3] = {u0, v1};
  return true;
}

}  // namespace orvane::render
