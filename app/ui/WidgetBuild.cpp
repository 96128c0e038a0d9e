#include "app/ui/WidgetBuild.h"

#include "engine/Engine.h"
#include "engine/SceneObject.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Selectable.h"

namespace orvane {

RectTransform* PlaceWidget(SceneObject* o, Vector2 anchor, Vector2 size, Vector2 position) {
  auto* rect = o->AddComponent<RectTransform>();
  rect->anchorMin = rect->anchorMax = anchor;
  rect->sizeDelta = size;
  rect->anchoredPosition = position;
  return rect;
}

SceneObject* AddWidget(Engine& engine, SceneObject* parent, const std::string& name, Vector2 anchor, Vector2 size,
                       Vector2 position) {
  SceneObject* o = engine.CreateObject(name, parent);
  PlaceWidget(o, anchor, size, position);
  return o;
}

Image* AddFill(SceneObject* o, const Color& color) {
  auto* image = o->AddComponent<Image>();
  image->color = color;
  return image;
}

TextLabel* AddLabel(Engine& engine, SceneObject* parent, const std::string& name, Vector2 anchor, Vector2 size,
                    Vector2 position, float fontSize, TextAlignment alignment) {
  SceneObject* o = AddWidget(engine, parent, name, anchor, size, position);
  auto* label = o->AddComponent<TextLabel>();
  label->alignment = alignment;
  label->fontSize = fontSize;
  return label;
}

Button* AddCaptionButton(Engine& engine, SceneObject* parent, const std::string& name, const std::string& caption,
                         Vector2 anchor, Vector2 size, Vector2 position, float fontSize, const Color& fill) {
  SceneObject* o = AddWidget(engine, parent, name, anchor, size, position);
  AddFill(o, fill);
  auto* button = o->AddComponent<Button>();
  SceneObject* text = engine.CreateObject("Text", o);
  text->AddComponent<RectTransform>()->StretchToParent();
  auto* label = text->AddComponent<TextLabel>();
  label->text = caption;
  label->alignment = TextAlignment::MiddleCenter;
  label->fontSize = fontSize;
  label->color = Color(1.0f, 1.0f, 1.0f, 1.0f);
  return button;
}

}  // namespace orvane
