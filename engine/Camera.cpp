/*
 * Turns the component's settings and its object's world pose into a plain CameraView, which does
 * the camera maths; a pixel rectangle is set through a temporary view, and only its fractions are
 * kept.
 */
#include "engine/Camera.h"

#include "engine/Engine.h"
#include "engine/Transform.h"

namespace orvane {

CameraView Camera::View() const {
  CameraView v;
  v.position = Position();
  v.rotation = GetTransform().Rotation();
  v.fieldOfView = fieldOfView;
  v.nearClipPlane = nearClipPlane;
  v.farClipPlane = farClipPlane;
  v.rect = rect;
  // Without an engine the view keeps its default size, 1920 by 1080.
  if (const Engine* engine = GetEngine()) {
    v.screenWidth = engine->ScreenWidth();
    v.screenHeight = engine->ScreenHeight();
  }
  v.targetTexture = targetTexture;
  v.clearMode = clearMode;
  v.backgroundColor = backgroundColor;
  return v;
}

Vector3 Camera::Position() const { return GetTransform().Position(); }

Vector3 Camera::Forward() const { return GetTransform().Rotation() * Vector3::forward; }

void Camera::SetPixelRect(const Rect& pixels) {
  CameraView v = View();
  v.SetPixelRect(pixels);
  rect = v.rect;
}

}  // namespace orvane
