#pragma once
// Finds the widget an operator action names, as a script sees the screen:
//   "LoginButton"      by object name, the first visible one in screen order;
//   "GarmentButton#2"  the second visible one of that name in screen order (from 1);
//   "text:Bar Jacket"  the clickable widget showing that text (its own label or one below it).
// Screen order is the draw order of the widget trees, back to front. A widget that is missing,
// hidden, not interactable or covered by another is an error naming its path and listing the
// clickable widgets that are there.
#include <optional>
#include <string>

#include "math/Vector2.h"

namespace orvane {

class Engine;
class Selectable;
class SceneObject;
class UiInput;

struct WidgetQuery {
  enum class Kind { Name, Text };
  Kind kind = Kind::Name;
  std::string value;
  int index = 1;  // the n-th visible match, from 1

  // None (with `error`) for an empty name, "text:" alone or a bad "#n".
  static std::optional<WidgetQuery> Parse(const std::string& spec, std::string& error);
};

struct WidgetHit {
  Selectable* widget = nullptr;
  Vector2 center;  // screen pixels, bottom-left origin
  std::string path;
};

// The widget to click, or none with `error`. `input` tells what a press at its centre reaches.
std::optional<WidgetHit> FindClickTarget(const Engine& engine, const UiInput& input, const std::string& spec,
                                         std::string& error);

// "Canvas/Dialogue/Panel/Ok": the names from the root down.
std::string ObjectPath(const SceneObject& object);

}  // namespace orvane
