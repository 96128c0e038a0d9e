#pragma once
// The layout rectangle of a widget. Screen coordinates are pixels from the bottom-left, y up.
// A rectangle sits in its parent's rectangle: the anchors are fractions of the parent's size,
// the anchored position moves the pivot from the anchors' reference point, the size delta is
// added to the distance between the anchors, and the local scale (the transform's x and y)
// scales the rectangle and everything below it about the pivot. Without a parent rectangle
// the parent is the screen; an object with a Canvas and no parent rectangle is the screen.
#include "engine/Component.h"
#include "math/Rect.h"
#include "math/Vector2.h"

namespace orvane {

// Maps a rectangle's own coordinates (origin at its pivot) to the screen.
struct RectPlacement {
  Rect local;        // in its own coordinates
  Vector2 origin;    // screen position of the pivot
  Vector2 scale{1.0f, 1.0f};

  Vector2 ToScreen(Vector2 p) const { return {origin.x + scale.x * p.x, origin.y + scale.y * p.y}; }
  // Back from the screen; a zero scale maps everything to the pivot.
  Vector2 FromScreen(Vector2 p) const;
  Rect ScreenRect() const;  // width and height never negative (a mirrored scale flips the edges)
};

class RectTransform : public Cloneable<RectTransform> {
 public:
  Vector2 anchorMin{0.5f, 0.5f};
  Vector2 anchorMax{0.5f, 0.5f};
  Vector2 pivot{0.5f, 0.5f};
  Vector2 sizeDelta{100.0f, 100.0f};
  Vector2 anchoredPosition{};

  // The rectangle in the coordinates of a parent whose rectangle is `parent`.
  static Rect LayoutInParent(const Rect& parent, Vector2 anchorMin, Vector2 anchorMax, Vector2 pivot,
                             Vector2 sizeDelta, Vector2 anchoredPosition);

  Vector2 LocalScale() const;
  void SetLocalScale(Vector2 scale);
  // Fills the parent: anchors 0 and 1, no size delta, no offset.
  void StretchToParent();
  // Sets the size delta so that the rectangle has this size in its parent.
  void SetSize(Vector2 size);

  RectPlacement Placement() const;
  Rect LocalRect() const { return Placement().local; }
  Rect ScreenRect() const { return Placement().ScreenRect(); }
  // The parent's rectangle in the parent's coordinates (the screen without one).
  Rect ParentRect() const;
};

}  // namespace orvane
