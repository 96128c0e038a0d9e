#pragma once
// Pieces the apps' screens are built of, laid out for a portrait 1080 x 1920 screen and scaled to
// the real one: a fitted canvas, white labels, a vertical scroll list, the garment list's entry
// template, and the screen's dialogue manager whose dialogues are printed as "dialogue" events.
#include <string>

#include "math/Color.h"
#include "math/Vector2.h"

namespace orvane {

class AppEvents;
class DialogueManager;
class Engine;
class SceneObject;
class TextLabel;

inline const Color kScreenPanelColor(0.08f, 0.1f, 0.14f, 0.8f);

// A canvas over the cameras whose layout (1080 x 1920) is scaled to fit the screen.
SceneObject* AddFittedCanvas(Engine& engine, const std::string& name, int sortingOrder = 0);

TextLabel* AddWhiteLabel(Engine& engine, SceneObject* parent, const std::string& name, Vector2 anchor, Vector2 size,
                         Vector2 position, float fontSize, const std::string& text = "");

// A scroll list `name` on a dark panel; its content panel (returned) stacks its children from the
// top with `gap` as padding and spacing.
SceneObject* AddVerticalScrollList(Engine& engine, SceneObject* parent, const std::string& name, Vector2 anchor,
                                   Vector2 size, Vector2 position, float gap);

// One entry of the garment list, `side` pixels square: the thumbnail and the title below it. An
// inactive "GarmentButton" template with a ClothItemButton.
SceneObject* GarmentButtonTemplate(Engine& engine, float side);

// The screen's dialogue manager on the plain templates; each dialogue shown is a "dialogue" event.
DialogueManager* AddEventDialogues(Engine& engine, SceneObject& canvas, AppEvents* events);

}  // namespace orvane
