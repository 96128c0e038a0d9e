#pragma once
// Crops the landscape colour image to the display's aspect ratio and publishes where the
// whole image lies on the screen (backgroundRect), for the components that place models and
// cursors over the user in the image. Recomputed when the screen size changes.
#include <optional>

#include "engine/Component.h"
#include "math/Rect.h"
#include "math/Vector2.h"

namespace orvane {

struct PortraitFraming {
  Rect pixelInsetRect;
  Rect backgroundRect;  // screen pixels
  Rect inScreenRect;    // screen pixels
  Rect shaderUvRect;    // fractions of the image
};

// For an iw x ih image on a display area of aspect aw : ah, screen height SH. Empty when any
// of them is 0 or less (nothing to fit).
std::optional<PortraitFraming> ComputePortraitFraming(float iw, float ih, float aw, float ah, float screenHeight);

class PortraitBackground : public Cloneable<PortraitBackground> {
 public:
  int sensorIndex = 0;
  Vector2 targetAspectRatio{};  // (0, 0): the screen's own

  // The last one awoken; cleared when it is destroyed.
  static PortraitBackground* Instance();
  // The background rectangle of the instance when there is one, enabled and initialised;
  // else `cameraRect`. What the overlay placements use.
  static Rect OverlayRect(const Rect& cameraRect);

  bool IsInitialized() const { return isInitialized_; }
  const Rect& GetBackgroundRect() const { return framing_.backgroundRect; }
  const Rect& GetInScreenRect() const { return framing_.inScreenRect; }
  const Rect& GetShaderUvRect() const { return framing_.shaderUvRect; }
  const Rect& GetPixelInsetRect() const { return framing_.pixelInsetRect; }

  void Awake() override;
  void Start() override { ComputeParameters(); }
  void Update() override;
  void OnDestroy() override;
  ~PortraitBackground() override;

 private:
  void ComputeParameters();
  PortraitFraming framing_;
  bool isInitialized_ = false;
  int screenW_ = 0, screenH_ = 0;
};

}  // namespace orvane
