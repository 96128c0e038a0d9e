/*
 * Converts points between world, viewport and screen space. World points pass through the view and
 * projection matrices to viewport fractions, which PixelRect() scales to pixels; the way back
 * undoes the pixel step and then rebuilds the point from the field of view, with no matrix
 * inverse. Nothing is cached, so a changed field counts from the next call.
 */
#include "engine/CameraView.h"

#include <algorithm>
#include <cmath>

#include "engine/graphics/RenderTexture.h"
#include "math/Mathf.h"

namespace orvane {

int CameraView::ScreenWidth() const { return targetTexture ? targetTexture->Width() : screenWidth; }
int CameraView::ScreenHeight() const { return targetTexture ? targetTexture->Height() : screenHeight; }

Rect CameraView::PixelRect() const {
  // Clamping the edges, not the width, keeps just the visible part: x -0.25 with width 1 gives
  // edges 0 and 0.75, so 1440 of 1920 pixels.
  const float x0 = Mathf::Clamp01(rect.XMin()), x1 = Mathf::Clamp01(rect.XMax());
  const float y0 = Mathf::Clamp01(rect.YMin()), y1 = Mathf::Clamp01(rect.YMax());
  const float w = static_cast<float>(std::max(0, ScreenWidth()));
  const float h = static_cast<float>(std::max(0, ScreenHeight()));
  return {x0 * w, y0 * h, std::max(0.0f, x1 - x0) * w, std::max(0.0f, y1 - y0) * h};
}

void CameraView::SetPixelRect(const Rect& pixels) {
  const float w = static_cast<float>(ScreenWidth());
  const float h = static_cast<float>(ScreenHeight());
  if (w <= 0.0f || h <= 0.0f) return;
  rect = {pixels.x / w, pixels.y / h, pixels.width / w, pixels.height / h};
}

float CameraView::Aspect() const {
  const Rect r = PixelRect();
  return r.width > 0.0f && r.height > 0.0f ? r.width / r.height : 1.0f;
}

Matrix4x4 CameraView::ProjectionMatrix() const {
  return Matrix4x4::Perspective(fieldOfView, Aspect(), nearClipPlane, farClipPlane);
}

Matrix4x4 CameraView::WorldToCameraMatrix() const {
  // The inverse pose leaves the camera looking along +Z; the scale, applied last, flips z.
  return Matrix4x4::Scale({1.0f, 1.0f, -1.0f}) * Matrix4x4::TRS(position, rotation, Vector3::one).Inverse();
}

Vector3 CameraView::WorldToViewportPoint(const Vector3& world) const {
  const Vector3 view = WorldToCameraMatrix().MultiplyPoint3x4(world);
  const Vector4 clip = ProjectionMatrix() * Vector4(view, 1.0f);
  // Undoes the z flip, so a point behind the camera has a negative depth.
  const float depth = -view.z;
  if (clip.w == 0.0f) return {0.5f, 0.5f, depth};  // on the camera plane: no defined direction
  return {(clip.x / clip.w + 1.0f) * 0.5f, (clip.y / clip.w + 1.0f) * 0.5f, depth};
}

Vector3 CameraView::WorldToScreenPoint(const Vector3& world) const { return ViewportToScreenPoint(WorldToViewportPoint(world)); }

Vector3 CameraView::ViewportToWorldPoint(const Vector3& viewport) const {
  // Half the view height at distance d is d * tanHalf: 60 degrees and d = 10 give about 5.77, the
  // height of viewport y = 1 above the axis.
  const float tanHalf = std::tan(fieldOfView * Mathf::Deg2Rad * 0.5f);
  const float d = viewport.z;
  const Vector3 local{(viewport.x * 2.0f - 1.0f) * tanHalf * Aspect() * d, (viewport.y * 2.0f - 1.0f) * tanHalf * d, d};
  return position + rotation * local;
}

Vector3 CameraView::ScreenToWorldPoint(const Vector3& screen) const { return ViewportToWorldPoint(ScreenToViewportPoint(screen)); }

Vector3 CameraView::ScreenToViewportPoint(const Vector3& screen) const {
  const Rect r = PixelRect();
  return {r.width > 0.0f ? (screen.x - r.x) / r.width : 0.5f, r.height > 0.0f ? (screen.y - r.y) / r.height : 0.5f,
          screen.z};
}

Vector3 CameraView::ViewportToScreenPoint(const Vector3& viewport) const {
  const Rect r = PixelRect();
  return {r.x + viewport.x * r.width, r.y + viewport.y * r.height, viewport.z};
}

}  // namespace orvane
