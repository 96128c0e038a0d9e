/*
 * Works out where a widget lies on the screen by following its parents upwards. Placement lays the
 * rectangle out in the parent's own coordinates, then combines the parent's origin and scale with
 * its own. The chain ends at the screen, scaled by a root canvas or taken at scale 1. Nothing is
 * cached, so a changed field shows in the next call, and each call walks the chain again.
 */
#include "engine/ui/RectTransform.h"

#include <algorithm>
#include <cmath>

#include "engine/Engine.h"
#include "engine/SceneObject.h"
#include "engine/ui/Canvas.h"

namespace orvane {

namespace {

RectPlacement ScreenPlacement(const Engine* engine, float scaleFactor) {
  const float w = engine ? static_cast<float>(engine->ScreenWidth()) : 0.0f;
  const float h = engine ? static_cast<float>(engine->ScreenHeight()) : 0.0f;
  // A factor of 2 on a 1920 x 1080 screen gives a 960 x 540 rectangle drawn at scale 2. Zero,
  // negative and NaN factors count as 1.
  const float s = scaleFactor > 0.0f ? scaleFactor : 1.0f;
  return {Rect(0.0f, 0.0f, w / s, h / s), Vector2{}, Vector2{s, s}};
}

RectTransform* ParentRectTransform(const SceneObject* object) {
  // Looks at the direct parent alone: a plain object in between cuts the chain, and the widget is
  // laid out on the screen.
  const SceneObject* parent = object ? object->Parent() : nullptr;
  return parent ? parent->GetComponent<RectTransform>() : nullptr;
}

}  // namespace

Vector2 RectPlacement::FromScreen(Vector2 p) const {
  return {scale.x != 0.0f ? (p.x - origin.x) / scale.x : 0.0f, scale.y != 0.0f ? (p.y - origin.y) / scale.y : 0.0f};
}

Rect RectPlacement::ScreenRect() const {
  const Vector2 a = ToScreen({local.XMin(), local.YMin()});
  const Vector2 b = ToScreen({local.XMax(), local.YMax()});
  return Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y));
}

Rect RectTransform::LayoutInParent(const Rect& parent, Vector2 anchorMin, Vector2 anchorMax, Vector2 pivot,
                                   Vector2 sizeDelta, Vector2 anchoredPosition) {
  // With a parent from 0 to 200, anchors 0.25 and 0.75, size delta 20, pivot 0.5 and position 10,
  // lo is 50, hi 150, the size 120 and the pivot at 110, so the rectangle runs from 50 to 170.
  const Vector2 lo{parent.x + anchorMin.x * parent.width, parent.y + anchorMin.y * parent.height};
  const Vector2 hi{parent.x + anchorMax.x * parent.width, parent.y + anchorMax.y * parent.height};
  const Vector2 size = hi - lo + sizeDelta;
  const Vector2 pivotAt{lo.x + (hi.x - lo.x) * pivot.x + anchoredPosition.x,
                        lo.y + (hi.y - lo.y) * pivot.y + anchoredPosition.y};
  return Rect(pivotAt.x - size.x * pivot.x, pivotAt.y - size.y * pivot.y, size.x, size.y);
}

Vector2 RectTransform::LocalScale() const {
  if (!GetSceneObject()) return {1.0f, 1.0f};
  const Vector3& s = GetTransform().LocalScale();
  return {s.x, s.y};
}

void RectTransform::SetLocalScale(Vector2 scale) {
  if (!GetSceneObject()) return;
  const Vector3& s = GetTransform().LocalScale();
  // z is passed through, as layout has no say in depth.
  GetTransform().SetLocalScale({scale.x, scale.y, s.z});
}

void RectTransform::StretchToParent() {
  anchorMin = {0.0f, 0.0f};
  anchorMax = {1.0f, 1.0f};
  sizeDelta = {};
  anchoredPosition = {};
}

void RectTransform::SetSize(Vector2 size) {
  const Rect parent = ParentRect();
  // Solves the size formula of LayoutInParent for the delta: 150 wide in a parent of 200 with
  // anchors 0 and 1 gives -50. With anchors apart, the size still follows later changes of the
  // parent.
  sizeDelta = {size.x - (anchorMax.x - anchorMin.x) * parent.width, size.y - (anchorMax.y - anchorMin.y) * parent.height};
}

Rect RectTransform::ParentRect() const {
  if (RectTransform* parent = ParentRectTransform(GetSceneObject())) return parent->LocalRect();
  return ScreenPlacement(GetEngine(), 1.0f).local;
}

RectPlacement RectTransform::Placement() const {
  const SceneObject* object = GetSceneObject();
  RectTransform* parent = ParentRectTransform(object);
  if (!parent) {
    // A root canvas is the screen itself, so its own anchors, size and local scale are ignored.
    // Below a parent rectangle a canvas is laid out like any widget and its scaleFactor is not
    // used.
    if (const Canvas* canvas = object ? object->GetComponent<Canvas>() : nullptr) {
      return ScreenPlacement(GetEngine(), canvas->scaleFactor);
    }
  }
  // Deep hierarchies are a few levels: the recursion follows the parents.
  const RectPlacement outer = parent ? parent->Placement() : ScreenPlacement(GetEngine(), 1.0f);
  const Rect inParent = LayoutInParent(outer.local, anchorMin, anchorMax, pivot, sizeDelta, anchoredPosition);
  const Vector2 pivotAt{inParent.x + inParent.width * pivot.x, inParent.y + inParent.height * pivot.y};
  const Vector2 scale = LocalScale();
  RectPlacement p;
  // The pivot is the origin, so scaling leaves it in place; 100 wide with pivot 0.5 runs from -50
  // to 50.
  p.local = Rect(-inParent.width * pivot.x, -inParent.height * pivot.y, inParent.width, inParent.height);
  // The pivot is given in the parent's coordinates, so the parent's mapping applies and the own
  // scale does not move it.
  p.origin = outer.ToScreen(pivotAt);
  p.scale = {outer.scale.x * scale.x, outer.scale.y * scale.y};
  return p;
}

}  // namespace orvane
