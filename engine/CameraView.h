#pragma once
// The camera maths on plain values: pose, projection, viewport, clear settings and target. The
// Camera component (engine/Camera.h) gives one of these from its scene object every frame.
#include "math/Color.h"
#include "math/Matrix4x4.h"
#include "math/Quaternion.h"
#include "math/Rect.h"
#include "math/Vector3.h"

namespace orvane {

class RenderTexture;

// What a camera does before it draws: fill with its background colour, clear depth only (what
// was drawn before stays visible), or nothing.
enum class ClearMode { SolidColor, DepthOnly, Nothing };

// A perspective camera with its own pose. It looks along +Z of its rotation (left-handed world,
// Y up). Screen points are pixels with the origin at the bottom-left of the screen (or of the
// target texture when one is set); viewport points are fractions of the camera's pixel rectangle.
// The z of a screen or viewport point is the distance in metres along the view direction.
struct CameraView {
  Vector3 position = Vector3::zero;
  Quaternion rotation = Quaternion::identity;
  float fieldOfView = 60.0f;  // vertical, degrees
  float nearClipPlane = 0.3f;
  float farClipPlane = 1000.0f;
  // Part of the screen the camera draws to, as fractions of the screen size (clipped to 0..1).
  Rect rect{0.0f, 0.0f, 1.0f, 1.0f};
  int screenWidth = 1920;
  int screenHeight = 1080;
  // When set, the camera renders into this target and its size replaces the screen size.
  RenderTexture* targetTexture = nullptr;
  ClearMode clearMode = ClearMode::SolidColor;
  Color backgroundColor = Color::black;

  int ScreenWidth() const;
  int ScreenHeight() const;
  // The drawn rectangle in screen pixels.
  Rect PixelRect() const;
  // Sets `rect` so that PixelRect() becomes `pixels` (nothing without a screen size).
  void SetPixelRect(const Rect& pixels);
  float Aspect() const;  // pixel width / height, 1 for an empty rectangle

  Vector3 Forward() const { return rotation * Vector3::forward; }

  // Perspective projection from view space (clip z in -1..1).
  Matrix4x4 ProjectionMatrix() const;
  // World to view space; view space looks down -Z, as the projection expects.
  Matrix4x4 WorldToCameraMatrix() const;
  Matrix4x4 CameraToWorldMatrix() const { return WorldToCameraMatrix().Inverse(); }

  Vector3 WorldToScreenPoint(const Vector3& world) const;
  Vector3 WorldToViewportPoint(const Vector3& world) const;
  Vector3 ScreenToWorldPoint(const Vector3& screen) const;
  Vector3 ViewportToWorldPoint(const Vector3& viewport) const;
  Vector3 ScreenToViewportPoint(const Vector3& screen) const;
  Vector3 ViewportToScreenPoint(const Vector3& viewport) const;
};

}  // namespace orvane
