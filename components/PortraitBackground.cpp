/*
 * Crops a sensor's colour image to a target aspect ratio at full screen height and keeps the
 * resulting rectangles. Update recomputes them when the screen size changes and retries until the
 * sensor is initialised and reports a usable image size. Other code gets the result through the
 * registered instance, and OverlayRect answers with the camera's own rectangle as long as no
 * framing is ready.
 */
#include "components/PortraitBackground.h"

#include "engine/Engine.h"
#include "engine/SceneObject.h"
#include "engine/ui/Graphic.h"
#include "kinect/KinectManager.h"

namespace orvane {

namespace {

PortraitBackground* instance = nullptr;

}  // namespace

std::optional<PortraitFraming> ComputePortraitFraming(float iw, float ih, float aw, float ah, float screenHeight) {
  // Written as a negated "all positive" test so that NaN is rejected along with zero and negative
  // sizes.
  if (!(iw > 0 && ih > 0 && aw > 0 && ah > 0 && screenHeight > 0)) return std::nullopt;
  // c is the image width scaled to the screen height and d the part of it that is cut away. A 1920
  // x 1080 image for a 1080 x 1920 target and screen gives c = 3413.3 and d = 2333.3: the
  // background starts at -1166.7, 1080 pixels remain visible, and the texture is sampled from u =
  // 0.342 over a width of 0.316.
  const float d = (iw / ih - aw / ah) * screenHeight;
  const float c = iw / ih * screenHeight;
  PortraitFraming f;
  f.pixelInsetRect = Rect(-d / 2, 0, d, 0);
  f.backgroundRect = Rect(-d / 2, 0, c, screenHeight);
  f.inScreenRect = Rect(d / 2, 0, c - d, screenHeight);
  f.shaderUvRect = Rect(d / 2 / c, 0, (c - d) / c, 1);
  return f;
}

PortraitBackground* PortraitBackground::Instance() { return instance && !instance->IsDestroyed() ? instance : nullptr; }

Rect PortraitBackground::OverlayRect(const Rect& cameraRect) {
  const PortraitBackground* p = Instance();
  return p && p->Enabled() && p->IsInitialized() ? p->GetBackgroundRect() : cameraRect;
}

void PortraitBackground::Awake() { instance = this; }

void PortraitBackground::OnDestroy() {
  // Only the registered object clears the pointer, so a replacement that woke later stays
  // registered.
  if (instance == this) instance = nullptr;
}

PortraitBackground::~PortraitBackground() {
  if (instance == this) instance = nullptr;
}

void PortraitBackground::Update() {
  const Engine* engine = GetEngine();
  if (!engine) return;
  if (engine->ScreenWidth() != screenW_ || engine->ScreenHeight() != screenH_) {
    // Cleared first, so a failed attempt leaves OverlayRect on the camera rectangle instead of a
    // framing for the old screen size.
    isInitialized_ = false;
    ComputeParameters();
  } else if (!isInitialized_) {
    ComputeParameters();  // the sensor was not ready (or had no image size) at the last try
  }
}

void PortraitBackground::ComputeParameters() {
  const Engine* engine = GetEngine();
  if (!engine) return;
  // Stored before the early returns: the size test in Update then settles, and further attempts go
  // through its second branch.
  screenW_ = engine->ScreenWidth();
  screenH_ = engine->ScreenHeight();
  const KinectManager* manager = KinectManager::Instance();
  if (!manager || !manager->IsInitialized()) return;
  // Both parts at 0 mean the screen's own ratio. A single 0 is passed on and rejected by
  // ComputePortraitFraming.
  const bool ownRatio = targetAspectRatio.x == 0 && targetAspectRatio.y == 0;
  const float aw = ownRatio ? static_cast<float>(screenW_) : targetAspectRatio.x;
  const float ah = ownRatio ? static_cast<float>(screenH_) : targetAspectRatio.y;
  const auto framing =
      ComputePortraitFraming(static_cast<float>(manager->GetColorImageWidth(sensorIndex)),
                             static_cast<float>(manager->GetColorImageHeight(sensorIndex)), aw, ah, static_cast<float>(screenH_));
  if (!framing) return;  // a size of 0: stays uninitialised
  framing_ = *framing;
  // The image is optional; without one the rectangles are still available to other code.
  if (auto* image = GetComponent<RawImage>()) image->uvRect = framing_.shaderUvRect;
  isInitialized_ = true;
}

}  // namespace orvane
