#pragma once
// What the render benchmarks share: the process's CPU time and widgets placed by anchor.
#include <sys/resource.h>

#include <string>

#include "engine/Engine.h"
#include "engine/SceneObject.h"
#include "engine/TextLabel.h"
#include "engine/ui/RectTransform.h"

namespace orvane::render::bench {

// User and system CPU seconds of all the process's threads (the rasteriser's included).
inline double ProcessCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// A widget below `parent` anchored at `anchor` (pivot there too), `size`, moved by `at`.
inline SceneObject* Widget(Engine& engine, SceneObject* parent, const std::string& name, Vector2 anchor, Vector2 size,
                           Vector2 at) {
  SceneObject* o = engine.CreateObject(name, parent);
  auto* r = o->AddComponent<RectTransform>();
  r->anchorMin = r->anchorMax = r->pivot = anchor;
  r->sizeDelta = size;
  r->anchoredPosition = at;
  return o;
}

// A label filling `parent`.
inline TextLabel* Label(Engine& engine, SceneObject* parent, const std::string& text, float fontSize) {
  SceneObject* o = engine.CreateObject("Text", parent);
  o->AddComponent<RectTransform>()->StretchToParent();
  auto* label = o->AddComponent<TextLabel>();
  label->text = text;
  label->fontSize = fontSize;
  return label;
}

}  // namespace orvane::render::bench
