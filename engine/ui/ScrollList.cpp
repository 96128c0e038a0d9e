/*
 * Scrolling changes the content panel's vertical anchored position, which is where the offset is
 * stored. A drag works from the pointer height and offset saved at pointer down, so each move
 * recomputes the offset from the start of the drag. Without content the offset reads 0.
 */
#include "engine/ui/ScrollList.h"

#include <algorithm>
#include <cmath>

#include "engine/Engine.h"
#include "engine/SceneObject.h"
#include "engine/ui/RectTransform.h"

namespace orvane {

SceneObject* InstantiateInto(const SceneObject& itemTemplate, SceneObject& panel) {
  SceneObject* copy = panel.GetEngine().Instantiate(itemTemplate, &panel);
  if (copy) copy->SetActive(true);
  return copy;
}

float ScrollList::MaxOffset() const {
  const RectTransform* view = GetComponent<RectTransform>();
  if (!content || !view) return 0.0f;
  // Content 500 high in a view 200 high can move by 300; shorter content gives 0 and stays put.
  return std::max(0.0f, content->LocalRect().height - view->LocalRect().height);
}

float ScrollList::Offset() const { return content ? content->anchoredPosition.y : 0.0f; }

void ScrollList::SetOffset(float offset) {
  if (!content) return;
  // NaN is tested first because std::clamp would let it through.
  content->anchoredPosition.y = std::isnan(offset) ? 0.0f : std::clamp(offset, 0.0f, MaxOffset());
}

SceneObject* ScrollList::AddItem(const SceneObject& itemTemplate) {
  if (!content || !content->GetSceneObject()) return nullptr;
  return InstantiateInto(itemTemplate, *content->GetSceneObject());
}

void ScrollList::OnPointerDown(Vector2 position) {
  dragStartY_ = position.y;
  dragStartOffset_ = Offset();
}

void ScrollList::OnPointerDrag(Vector2 position) {
  // Dragging up moves the content up, showing what lies further down.
  SetOffset(dragStartOffset_ + (position.y - dragStartY_));
}

void ScrollList::RemapReferences(const ReferenceMap& map) { map.RemapInPlace(content); }

}  // namespace orvane
