#pragma once
// A screen with a canvas and a dialogue manager on the plain templates, reached through the
// pointer and the keyboard.
#include <gtest/gtest.h>

#include <string>

#include "app/ui/DialogueManager.h"
#include "app/ui/DialogueTemplates.h"
#include "engine/Engine.h"
#include "engine/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UiInput.h"

namespace orvane::testing {

inline DialogueManager* BuildScreen(Engine& engine) {
  SceneObject* canvas = engine.CreateObject("Canvas");
  canvas->AddComponent<Canvas>();
  canvas->AddComponent<RectTransform>();
  SceneObject* managerObject = engine.CreateObject("Dialogues");
  managerObject->SetActive(false);
  auto* manager = managerObject->AddComponent<DialogueManager>();
  BuildDialogueTemplates(engine, *canvas, *manager);
  managerObject->SetActive(true);
  return manager;
}

class DialogueScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine.SetScreenSize(1280, 720);
    manager = BuildScreen(engine);
  }
  void Frame() { engine.Step(0.02); }
  // Presses and releases at the centre of the widget at this path.
  void ClickAt(const std::string& path) {
    SceneObject* o = engine.Find(path);
    ASSERT_NE(o, nullptr) << path;
    const Vector2 at = o->GetComponent<RectTransform>()->ScreenRect().Center();
    input.PointerDown(at);
    input.PointerUp(at);
  }
  // Clicks the text input at this path and types into it.
  void TypeInto(const std::string& path, const std::string& text) {
    ClickAt(path);
    input.Type(text);
  }

  Engine engine;
  DialogueManager* manager = nullptr;
  UiInput& input = engine.Input();
};

}  // namespace orvane::testing
