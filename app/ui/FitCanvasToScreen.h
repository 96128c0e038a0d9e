#pragma once
// Keeps a canvas's scale factor fitted to the screen for a layout made at one size, also when
// the window is resized: the layout is scaled by the smaller of the two ratios.
#include "engine/Component.h"

namespace orvane {

class FitCanvasToScreen : public Cloneable<FitCanvasToScreen> {
 public:
  float layoutWidth = 1080.0f;
  float layoutHeight = 1920.0f;

  void Awake() override { Fit(); }
  void Update() override { Fit(); }

 private:
  void Fit();
};

}  // namespace orvane
