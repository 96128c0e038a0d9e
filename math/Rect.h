/*
 * Holds a rectangle as corner and size and derives the edges on demand, so moving x or y moves the
 * maximum edges too. Sizes are stored as given: with a negative width or height, Contains is false
 * for every point.
 */
#pragma once
#include "math/Vector2.h"

namespace orvane {

// Axis-aligned rectangle: x, y of its minimum corner, width and height.
struct Rect {
  float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;

  constexpr Rect() = default;
  constexpr Rect(float x_, float y_, float w_, float h_) : x(x_), y(y_), width(w_), height(h_) {}

  constexpr float XMin() const { return x; }
  constexpr float YMin() const { return y; }
  constexpr float XMax() const { return x + width; }
  constexpr float YMax() const { return y + height; }
  constexpr Vector2 Position() const { return {x, y}; }
  constexpr Vector2 Size() const { return {width, height}; }
  constexpr Vector2 Center() const { return {x + width * 0.5f, y + height * 0.5f}; }
  // Minimum edges inclusive, maximum edges exclusive.
  constexpr bool Contains(const Vector2& p) const { return p.x >= XMin() && p.x < XMax() && p.y >= YMin() && p.y < YMax(); }
  // Strict comparisons mean that rectangles which only touch don't overlap: x 0 to 2 and x 2 to 4
  // give false.
  constexpr bool Overlaps(const Rect& o) const {
    return o.XMax() > XMin() && o.XMin() < XMax() && o.YMax() > YMin() && o.YMin() < YMax();
  }
};

// Exact float comparison, without a tolerance.
constexpr bool operator==(const Rect& a, const Rect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}
constexpr bool operator!=(const Rect& a, const Rect& b) { return !(a == b); }

}  // namespace orvane
