/*
 * Builds the object trees that the apps' screens share: canvas, labels, scroll list, garment
 * button template and dialogue manager. Each function creates objects in the engine, adds and
 * wires their components, and returns the part the caller goes on with. The returned pointers are
 * plain pointers to what the engine or the objects created.
 */
#include "app/host/ScreenParts.h"

#include "app/garments/ClothManager.h"
#include "app/host/AppEvents.h"
#include "app/ui/DialogueManager.h"
#include "app/ui/DialogueTemplates.h"
#include "app/ui/FitCanvasToScreen.h"
#include "app/ui/WidgetBuild.h"
#include "engine/Engine.h"
#include "engine/SceneObject.h"
#include "engine/TextLabel.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/ScrollList.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/VerticalLayout.h"

namespace orvane {

SceneObject* AddFittedCanvas(Engine& engine, const std::string& name, int sortingOrder) {
  SceneObject* canvas = engine.CreateObject(name);
  canvas->AddComponent<RectTransform>();
  canvas->AddComponent<Canvas>()->sortingOrder = sortingOrder;
  canvas->AddComponent<FitCanvasToScreen>();
  return canvas;
}

TextLabel* AddWhiteLabel(Engine& engine, SceneObject* parent, const std::string& name, Vector2 anchor, Vector2 size,
                         Vector2 position, float fontSize, const std::string& text) {
  TextLabel* label = AddLabel(engine, parent, name, anchor, size, position, fontSize);
  label->color = Color(1.0f, 1.0f, 1.0f, 1.0f);
  label->text = text;
  return label;
}

// Two nested objects: the outer one has the panel fill and the ScrollList, the inner one the
// stacked children. The inner one is returned, so callers add entries straight to it.
SceneObject* AddVerticalScrollList(Engine& engine, SceneObject* parent, const std::string& name, Vector2 anchor,
                                   Vector2 size, Vector2 position, float gap) {
  SceneObject* listObject = AddWidget(engine, parent, name, anchor, size, position);
  AddFill(listObject, kScreenPanelColor);
  auto* list = listObject->AddComponent<ScrollList>();
  SceneObject* content = AddWidget(engine, listObject, "Content", {0.5f, 1.0f}, size, {});
  // Anchor and pivot both lie at the middle of the top edge, so when the content's height changes
  // its top stays in place.
  content->GetComponent<RectTransform>()->pivot = {0.5f, 1.0f};
  list->content = content->GetComponent<RectTransform>();
  auto* layout = content->AddComponent<VerticalLayout>();
  layout->padding = {gap, gap, gap, gap};
  layout->spacing = gap;
  return content;
}

SceneObject* GarmentButtonTemplate(Engine& engine, float side) {
  // A side of 150 gives k = 0.5, so the thumbnail becomes 120 x 110 and the title's font size 15.
  const float k = side / 300.0f;  // the sizes below are for 300 pixels
  SceneObject* item = AddWidget(engine, nullptr, "GarmentButton", {0.5f, 1.0f}, {side, side}, {});
  // Switched off before the other components are added, so the template itself does not show as an
  // entry.
  item->SetActive(false);
  AddFill(item, Color(0.95f, 0.95f, 0.95f, 1.0f));
  item->AddComponent<Button>();
  auto* entry = item->AddComponent<ClothItemButton>();
  SceneObject* thumb = AddWidget(engine, item, "Thumb", {0.5f, 1.0f}, {240.0f * k, 220.0f * k}, {0.0f, -125.0f * k});
  entry->itemThumb = thumb->AddComponent<RawImage>();
  // The picture lies over the button and must not catch the presses meant for it.
  entry->itemThumb->raycastTarget = false;
  entry->itemTitle = AddLabel(engine, item, "Text", {0.5f, 0.0f}, {290.0f * k, 60.0f * k}, {0.0f, 36.0f * k}, 30.0f * k);
  return item;
}

DialogueManager* AddEventDialogues(Engine& engine, SceneObject& canvas, AppEvents* events) {
  SceneObject* object = engine.CreateObject("Dialogues");
  // Kept inactive until the templates and the listener are in place, so the manager first becomes
  // active fully set up.
  object->SetActive(false);
  auto* manager = object->AddComponent<DialogueManager>();
  BuildDialogueTemplates(engine, canvas, *manager);
  // The pointer is captured as it is: null is fine and prints nothing, but a real AppEvents must
  // outlive the manager's dialogues.
  manager->OnDialogueCreated.AddListener([events](const std::string& kind, const std::string& text) {
    EmitEvent(events, "dialogue", {{"kind", kind}, {"text", text}});
  });
  object->SetActive(true);
  return manager;
}

}  // namespace orvane
