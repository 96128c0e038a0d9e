#pragma once
// Stacks the active children of a panel from its top down: each child is stretched to the
// panel's width less the padding and keeps its own height, `spacing` apart. With fitHeight the
// panel's height follows its content (a scroll list's content panel). Arranged every frame
// after the frame ticks, and on demand with Arrange().
#include "engine/Component.h"

namespace orvane {

struct LayoutPadding {
  float left = 0.0f, right = 0.0f, top = 0.0f, bottom = 0.0f;
};

class VerticalLayout : public Cloneable<VerticalLayout> {
 public:
  LayoutPadding padding;
  float spacing = 0.0f;
  bool fitHeight = true;

  void Arrange();
  void LateUpdate() override { Arrange(); }
};

}  // namespace orvane
