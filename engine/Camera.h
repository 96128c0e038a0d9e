#pragma once
// A camera on a scene object: it looks along +Z of its object's world rotation from its world
// position, with the engine's screen size (or its target texture's). Every frame the renderer
// draws the enabled cameras of active objects by `depth`, lowest first (equal depths in creation
// order), each through View().
#include "engine/CameraView.h"
#include "engine/Component.h"

namespace orvane {

class Camera : public Cloneable<Camera> {
 public:
  float fieldOfView = 60.0f;  // vertical, degrees
  float nearClipPlane = 0.3f;
  float farClipPlane = 1000.0f;
  // Part of the screen the camera draws to, as fractions of the screen size (clipped to 0..1).
  Rect rect{0.0f, 0.0f, 1.0f, 1.0f};
  float depth = 0.0f;
  ClearMode clearMode = ClearMode::SolidColor;
  Color backgroundColor = Color::black;
  // When set (not owned), the camera renders into this target and its size replaces the screen.
  RenderTexture* targetTexture = nullptr;

  // The camera as it is now, as plain values.
  CameraView View() const;

  // The maths of View() for holders of the component.
  Vector3 Position() const;
  Vector3 Forward() const;
  Rect PixelRect() const { return View().PixelRect(); }
  // Sets `rect` so that PixelRect() becomes `pixels` at the current screen size.
  void SetPixelRect(const Rect& pixels);
  Vector3 WorldToScreenPoint(const Vector3& world) const { return View().WorldToScreenPoint(world); }
  Vector3 WorldToViewportPoint(const Vector3& world) const { return View().WorldToViewportPoint(world); }
  Vector3 ScreenToWorldPoint(const Vector3& screen) const { return View().ScreenToWorldPoint(screen); }
  Vector3 ViewportToWorldPoint(const Vector3& viewport) const { return View().ViewportToWorldPoint(viewport); }
};

}  // namespace orvane
