#pragma once
// The root of a widget tree. A canvas without a parent rectangle covers the screen, its
// content scaled by scaleFactor. Canvases draw (and are hit) in sortingOrder, later on top;
// within a canvas later siblings lie in front of earlier ones and children in front of
// their parent. A canvas lies in a layer: behind the cameras (backgrounds: the sensor's colour
// image, a backdrop) or over them (menus, dialogues, hints); every behind-canvas lies behind
// every over-canvas, for drawing and for the pointer.
#include "engine/Component.h"

namespace orvane {

enum class CanvasLayer { BehindCameras, OverCameras };

class Canvas : public Cloneable<Canvas> {
 public:
  CanvasLayer layer = CanvasLayer::OverCameras;
  int sortingOrder = 0;
  float scaleFactor = 1.0f;
};

}  // namespace orvane
