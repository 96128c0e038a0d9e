#pragma once
// Small builders for screen layouts made in code: a rectangle anchored in its parent, a label,
// a plain coloured panel, a captioned button. Positions and sizes are in the parent canvas's
// layout pixels (before its scale factor).
#include <string>

#include "engine/TextLabel.h"
#include "math/Color.h"
#include "math/Vector2.h"

namespace orvane {

class Button;
class Engine;
class Image;
class RectTransform;
class SceneObject;

// Anchors and pivot at `anchor`, the given size, moved by `position`.
RectTransform* PlaceWidget(SceneObject* object, Vector2 anchor, Vector2 size, Vector2 position);
// A new object below `parent`, placed as above.
SceneObject* AddWidget(Engine& engine, SceneObject* parent, const std::string& name, Vector2 anchor, Vector2 size,
                       Vector2 position);
Image* AddFill(SceneObject* object, const Color& color);
TextLabel* AddLabel(Engine& engine, SceneObject* parent, const std::string& name, Vector2 anchor, Vector2 size,
                    Vector2 position, float fontSize, TextAlignment alignment = TextAlignment::MiddleCenter);
// A filled button with a centred caption in a child "Text".
Button* AddCaptionButton(Engine& engine, SceneObject* parent, const std::string& name, const std::string& caption,
                         Vector2 anchor, Vector2 size, Vector2 position, float fontSize = 26.0f,
                         const Color& fill = Color(0.2f, 0.45f, 0.8f, 1.0f));

}  // namespace orvane
