#pragma once
// A scrolled list: its content panel (a child rectangle, usually taller than the list) moves
// vertically when the pointer drags over the list. The scroll offset is bounded so that the
// content never leaves a gap at the top or the bottom.
#include "engine/ui/Selectable.h"

namespace orvane {

class SceneObject;

class ScrollList : public Cloneable<ScrollList, Selectable> {
 public:
  RectTransform* content = nullptr;

  // How far the content is moved up from its top-aligned place, 0..MaxOffset().
  float Offset() const;
  void SetOffset(float offset);
  float MaxOffset() const;

  // A copy of the template placed at the end of the content panel, active.
  SceneObject* AddItem(const SceneObject& itemTemplate);

  void OnPointerDown(Vector2 position) override;
  void OnPointerDrag(Vector2 position) override;
  void RemapReferences(const ReferenceMap& map) override;

 private:
  float dragStartY_ = 0.0f;
  float dragStartOffset_ = 0.0f;
};

// A copy of the template as the last child of the panel, activated (templates are kept
// inactive so that their components wake only in the copies).
SceneObject* InstantiateInto(const SceneObject& itemTemplate, SceneObject& panel);

}  // namespace orvane
