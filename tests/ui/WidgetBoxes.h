#pragma once
// Widget trees for tests: a screen canvas and boxes placed by their bottom-left corner.
#include <string>

#include "engine/Engine.h"
#include "engine/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectTransform.h"

namespace orvane::uitest {

inline SceneObject* ScreenCanvas(Engine& engine) {
  SceneObject* canvas = engine.CreateObject("Canvas");
  canvas->AddComponent<Canvas>();
  canvas->AddComponent<RectTransform>();
  return canvas;
}

// A widget of size w x h whose bottom-left corner is at (x, y) in its parent.
inline SceneObject* PlacedBox(Engine& engine, const std::string& name, SceneObject* parent, float x, float y, float w,
                              float h) {
  SceneObject* o = engine.CreateObject(name, parent);
  auto* rect = o->AddComponent<RectTransform>();
  rect->anchorMin = rect->anchorMax = rect->pivot = {0.0f, 0.0f};
  rect->sizeDelta = {w, h};
  rect->anchoredPosition = {x, y};
  return o;
}

}  // namespace orvane::uitest
