#include "app/ui/FitCanvasToScreen.h"

#include <algorithm>

#include "engine/Engine.h"
#include "engine/SceneObject.h"
#include "engine/ui/Canvas.h"

namespace orvane {

void FitCanvasToScreen::Fit() {
  const Engine* engine = GetEngine();
  auto* canvas = GetComponent<Canvas>();
  if (!engine || !canvas || engine->ScreenWidth() <= 0 || engine->ScreenHeight() <= 0) return;
  if (layoutWidth <= 0.0f || layoutHeight <= 0.0f) return;
  canvas->scaleFactor = std::min(static_cast<float>(engine->ScreenWidth()) / layoutWidth,
                                 static_cast<float>(engine->ScreenHeight()) / layoutHeight);
}

}  // namespace orvane
