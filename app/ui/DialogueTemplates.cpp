#include "app/ui/DialogueTemplates.h"

#include <string>

#include "app/ui/DialogueManager.h"
#include "app/ui/MessageDialogue.h"
#include "app/ui/ProgressDialogue.h"
#include "app/ui/YesNoDialogue.h"
#include "engine/Engine.h"
#include "engine/SceneObject.h"
#include "engine/TextLabel.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Selectable.h"

namespace orvane {

namespace {

RectTransform* Place(SceneObject* o, Vector2 anchor, Vector2 size, Vector2 position) {
  auto* rect = o->AddComponent<RectTransform>();
  rect->anchorMin = rect->anchorMax = anchor;
  rect->sizeDelta = size;
  rect->anchoredPosition = position;
  return rect;
}

TextLabel* AddLabel(Engine& engine, SceneObject* parent, const std::string& name, Vector2 anchor, Vector2 size,
                    Vector2 position, float fontSize) {
  SceneObject* o = engine.CreateObject(name, parent);
  Place(o, anchor, size, position);
  auto* label = o->AddComponent<TextLabel>();
  label->alignment = TextAlignment::MiddleCenter;
  label->fontSize = fontSize;
  return label;
}

Button* AddButton(Engine& engine, SceneObject* panel, const std::string& name, const std::string& caption,
                  float x) {
  SceneObject* o = engine.CreateObject(name, panel);
  Place(o, {0.5f, 0.0f}, {180.0f, 56.0f}, {x, 48.0f});
  o->AddComponent<Image>()->color = Color(0.2f, 0.45f, 0.8f, 1.0f);
  auto* button = o->AddComponent<Button>();
  SceneObject* text = engine.CreateObject("Text", o);
  text->AddComponent<RectTransform>()->StretchToParent();
  auto* label = text->AddComponent<TextLabel>();
  label->text = caption;
  label->alignment = TextAlignment::MiddleCenter;
  label->fontSize = 26.0f;
  label->color = Color(1.0f, 1.0f, 1.0f, 1.0f);
  return button;
}

// Shade and panel; returns the panel.
SceneObject* Frame(Engine& engine, const std::string& name, SceneObject*& root) {
  root = engine.CreateObject(name);
  root->SetActive(false);
  root->AddComponent<RectTransform>()->StretchToParent();
  root->AddComponent<Image>()->color = Color(0.0f, 0.0f, 0.0f, 0.5f);
  SceneObject* panel = engine.CreateObject("Panel", root);
  Place(panel, {0.5f, 0.5f}, {640.0f, 320.0f}, {});
  panel->AddComponent<Image>()->color = Color(0.95f, 0.95f, 0.95f, 1.0f);
  return panel;
}

}  // namespace

void BuildDialogueTemplates(Engine& engine, SceneObject& canvas, DialogueManager& manager) {
  manager.canvasParent = &canvas;

  SceneObject* root = nullptr;
  SceneObject* panel = Frame(engine, "MessageDialogue", root);
  auto* message = root->AddComponent<MessageDialogue>();
  message->messageText = AddLabel(engine, panel, "Text", {0.5f, 1.0f}, {600.0f, 180.0f}, {0.0f, -110.0f}, 28.0f);
  message->okButton = AddButton(engine, panel, "Ok", "OK", 0.0f);
  manager.messageDialogueTemplate = root;

  panel = Frame(engine, "YesNoDialogue", root);
  auto* question = root->AddComponent<YesNoDialogue>();
  question->dialogueMessage = AddLabel(engine, panel, "Text", {0.5f, 1.0f}, {600.0f, 180.0f}, {0.0f, -110.0f}, 28.0f);
  question->acceptButton = AddButton(engine, panel, "Yes", "Yes", -110.0f);
  question->rejectButton = AddButton(engine, panel, "No", "No", 110.0f);
  manager.yesNoDialogueTemplate = root;

  panel = Frame(engine, "ProgressDialogue", root);
  auto* progress = root->AddComponent<ProgressDialogue>();
  progress->title = AddLabel(engine, panel, "Title", {0.5f, 1.0f}, {600.0f, 80.0f}, {0.0f, -60.0f}, 28.0f);
  SceneObject* track = engine.CreateObject("Track", panel);  // the bar's full length, behind it
  Place(track, {0.5f, 0.5f}, {560.0f, 32.0f}, {0.0f, 10.0f});
  track->AddComponent<Image>()->color = Color(0.8f, 0.8f, 0.8f, 1.0f);
  SceneObject* bar = engine.CreateObject("Bar", panel);
  Place(bar, {0.5f, 0.5f}, {560.0f, 32.0f}, {0.0f, 10.0f});
  auto* barImage = bar->AddComponent<Image>();
  barImage->color = Color(0.2f, 0.7f, 0.3f, 1.0f);
  progress->progressBar = barImage;
  progress->progressText = AddLabel(engine, panel, "Percent", {0.5f, 0.5f}, {200.0f, 40.0f}, {0.0f, -36.0f}, 24.0f);
  progress->cancelButton = AddButton(engine, panel, "Cancel", "Cancel", 0.0f);
  manager.progressDialogueTemplate = root;
}

}  // namespace orvane
