/*
 * Places the children from the top down with one running y, then derives the panel's height from
 * where y ends. Children that are destroyed, inactive or without a RectTransform take neither
 * space nor a gap. Padding or spacing that is not finite counts as 0.
 */
#include "engine/ui/VerticalLayout.h"

#include <cmath>

#include "engine/SceneObject.h"
#include "engine/ui/RectTransform.h"

namespace orvane {

namespace {
float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }
}  // namespace

void VerticalLayout::Arrange() {
  SceneObject* panel = GetSceneObject();
  RectTransform* panelRect = GetComponent<RectTransform>();
  if (!panel || !panelRect) return;
  const float gap = Finite(spacing);
  float y = Finite(padding.top);
  int placed = 0;
  for (int i = 0; i < panel->ChildCount(); ++i) {
    SceneObject* child = panel->GetChild(i);
    if (!child || child->IsDestroyed() || !child->ActiveSelf()) continue;
    RectTransform* rect = child->GetComponent<RectTransform>();
    if (!rect) continue;
    const float height = rect->LocalRect().height;
    if (placed++ > 0) y += gap;
    rect->anchorMin = {0.0f, 1.0f};
    rect->anchorMax = {1.0f, 1.0f};
    rect->pivot = {0.5f, 1.0f};
    const float left = Finite(padding.left), right = Finite(padding.right);
    rect->sizeDelta = {-(left + right), height};
    // With left 10 and right 30 the child is 40 narrower than the panel and its centre moves by
    // -10, which leaves exactly those margins.
    rect->anchoredPosition = {(left - right) * 0.5f, -y};
    y += height * std::abs(rect->LocalScale().y);
  }
  if (fitHeight) {
    // Height along the panel's own anchors: the size delta carries what the anchors do not.
    const Rect parent = panelRect->ParentRect();
    const float content = y + Finite(padding.bottom);
    // Anchors from 0 to 1 in a parent 300 high already give 300, so content of 500 needs a delta
    // of 200.
    panelRect->sizeDelta.y = content - (panelRect->anchorMax.y - panelRect->anchorMin.y) * parent.height;
  }
}

}  // namespace orvane
