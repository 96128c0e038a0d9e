#pragma once
// The root of a widget tree. A canvas without a parent rectangle covers the screen, its
// content scaled by scaleFactor. Canvases draw (and are hit) in sortingOrder, later on top;
// within a canvas later siblings lie in front of earlier ones and children in front of
// their parent.
#include "engine/Component.h"

namespace orvane {

class Canvas : public Cloneable<Canvas> {
 public:
  int sortingOrder = 0;
  float scaleFactor = 1.0f;
};

}  // namespace orvane
