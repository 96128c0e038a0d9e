/*
 * Finds the widget that a script's click names and explains a failure in terms of what is on the
 * screen. WidgetQuery::Parse reads the spec, FindClickTarget picks the matching selectable and
 * then asks the input whether a press at its centre would reach it. Each failure to find or reach
 * a widget ends with a list of the widgets that can be clicked, so a script can be corrected from
 * the message alone.
 */
#include "app/host/WidgetLookup.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "engine/Engine.h"
#include "engine/SceneObject.h"
#include "engine/TextLabel.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/UiInput.h"

namespace orvane {
namespace {

constexpr std::size_t kMaxListed = 40;

// The selectables of the visible widget trees in screen order (each once).
std::vector<Selectable*> VisibleSelectables(const Engine& engine) {
  // The order here decides what "#2" means: selectables in the draw list come first, and those
  // found only by the tree search follow.
  std::vector<Selectable*> out;
  for (const WidgetDraw& d : CollectWidgets(engine)) {
    auto* s = d.object->GetComponent<Selectable>();
    if (s && std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
  }
  // Selectables without a graphic of their own are not in the draw list; add them in tree order.
  for (Selectable* s : engine.FindObjectsOfType<Selectable>()) {
    if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
  }
  return out;
}

// The whole label must be equal, so "Save" does not match a button that shows "Save all".
bool ShowsText(const SceneObject& object, const std::string& text) {
  for (TextLabel* label : object.GetComponentsInChildren<TextLabel>()) {
    if (label->text == text) return true;
  }
  return false;
}

bool Matches(const Selectable& s, const WidgetQuery& q) {
  const SceneObject& o = *s.GetSceneObject();
  return q.kind == WidgetQuery::Kind::Name ? o.Name() == q.value : ShowsText(o, q.value);
}

std::string Describe(const WidgetQuery& q) {
  std::string d = q.kind == WidgetQuery::Kind::Name ? "\"" + q.value + "\"" : "showing \"" + q.value + "\"";
  // Position 1 is left out, so a plain name is reported the way it was written.
  if (q.index != 1) d += " #" + std::to_string(q.index);
  return d;
}

// "widgets there: Name (path), ..." for the clickable widgets on the screen.
std::string Listing(const Engine& engine, const UiInput& input) {
  std::string list;
  std::size_t n = 0;
  for (Selectable* s : VisibleSelectables(engine)) {
    if (!s->interactable) continue;
    auto* rect = s->GetSceneObject()->GetComponent<RectTransform>();
    // The same test as in FindClickTarget: a widget whose centre is covered or handled by another
    // one is not offered as clickable.
    if (!rect || input.HandlerAt(rect->ScreenRect().Center()) != s) continue;
    // Forty widgets are listed; the forty-first only adds the dots and ends the loop.
    if (n++ == kMaxListed) {
      list += ", ...";
      break;
    }
    list += (list.empty() ? "" : ", ") + s->GetSceneObject()->Name() + " (" + ObjectPath(*s->GetSceneObject()) + ")";
  }
  return "; widgets there: " + (list.empty() ? std::string("none") : list);
}

// The frontmost widget that catches the pointer at `p` (what covers a widget that a press there
// does not reach).
const SceneObject* FrontmostAt(const Engine& engine, Vector2 p) {
  const SceneObject* front = nullptr;
  for (const WidgetDraw& d : CollectWidgets(engine)) {
    // No break on a match: a later entry replaces an earlier one, because the list is taken as
    // drawn from back to front.
    if (d.graphic && d.graphic->raycastTarget && d.screenRect.Contains(p)) front = d.object;
  }
  return front;
}

// The dialogue or panel a covering widget belongs to: its topmost parent below the canvas.
std::string CoverName(const SceneObject& o) {
  // Stops at the object whose parent is the root: a button at "Canvas/Dialogue/Panel/Ok" gives
  // "Canvas/Dialogue". A root object gives its own name.
  const SceneObject* top = &o;
  while (top->Parent() && top->Parent()->Parent()) top = top->Parent();
  return ObjectPath(*top);
}

}  // namespace

std::optional<WidgetQuery> WidgetQuery::Parse(const std::string& spec, std::string& error) {
  WidgetQuery q;
  // Everything after "text:" is taken literally, so a '#' in it is part of the text and no
  // position can be given.
  if (spec.rfind("text:", 0) == 0) {
    q.kind = Kind::Text;
    q.value = spec.substr(5);
    if (q.value.empty()) {
      error = "\"text:\" needs the text a widget shows";
      return std::nullopt;
    }
    return q;
  }
  q.value = spec;
  // The last '#' separates the position: "Item#3" is the third "Item", and "a#b#2" the second
  // "a#b". An object whose own name contains '#' therefore needs a position added, as in "a#b#1".
  if (const auto hash = spec.rfind('#'); hash != std::string::npos) {
    const std::string digits = spec.substr(hash + 1);
    int n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // from_chars stops at the first character that is not a digit, so "2a" is caught by comparing
    // `end`; a number too large for int is caught by `ec`.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || n < 1) {
      error = "\"" + spec + "\": the position after '#' must be a whole number from 1";
      return std::nullopt;
    }
    q.value = spec.substr(0, hash);
    q.index = n;
  }
  if (q.value.empty()) {
    error = "an empty widget name";
    return std::nullopt;
  }
  return q;
}

std::string ObjectPath(const SceneObject& object) {
  std::string path = object.Name();
  for (const SceneObject* p = object.Parent(); p; p = p->Parent()) path = p->Name() + "/" + path;
  return path;
}

std::optional<WidgetHit> FindClickTarget(const Engine& engine, const UiInput& input, const std::string& spec,
                                         std::string& error) {
  const auto query = WidgetQuery::Parse(spec, error);
  if (!query) return std::nullopt;
  int seen = 0;
  Selectable* found = nullptr;
  for (Selectable* s : VisibleSelectables(engine)) {
    // The short circuit matters: `seen` grows only for matches, so it equals the position of the
    // current match.
    if (Matches(*s, *query) && ++seen == query->index) {
      found = s;
      break;
    }
  }
  if (!found) {
    // Hidden ones are named with their path, so the script's author sees why.
    std::string hidden;
    // This search includes inactive objects and ignores the position: the first hidden match is
    // reported, even when other matches are visible.
    for (Selectable* s : engine.FindObjectsOfType<Selectable>(true)) {
      if (!s->GetSceneObject()->ActiveInHierarchy() && Matches(*s, *query)) {
        hidden = ObjectPath(*s->GetSceneObject());
        break;
      }
    }
    if (!hidden.empty()) {
      error = "cannot click " + Describe(*query) + ": " + hidden + " is hidden" + Listing(engine, input);
    } else if (seen > 0) {
      // Reached when the position is too high: "Item#3" with two matches on the screen says "only
      // 2 visible".
      error = "cannot click " + Describe(*query) + ": only " + std::to_string(seen) + " visible" + Listing(engine, input);
    } else {
      error = "cannot click " + Describe(*query) + ": no such widget on the screen" + Listing(engine, input);
    }
    return std::nullopt;
  }
  const std::string path = ObjectPath(*found->GetSceneObject());
  if (!found->interactable) {
    error = "cannot click " + Describe(*query) + ": " + path + " is not interactable" + Listing(engine, input);
    return std::nullopt;
  }
  auto* rect = found->GetSceneObject()->GetComponent<RectTransform>();
  if (!rect) {
    error = "cannot click " + Describe(*query) + ": " + path + " has no layout rectangle" + Listing(engine, input);
    return std::nullopt;
  }
  const Vector2 center = rect->ScreenRect().Center();
  // The handler can be null when nothing there takes presses. The cover is then looked for among
  // the graphics, which finds a plain panel that blocks the pointer without being a selectable. If
  // that finds nothing either, the message just says "is covered".
  if (Selectable* handler = input.HandlerAt(center); handler != found) {
    const SceneObject* cover = handler ? handler->GetSceneObject() : FrontmostAt(engine, center);
    error = "cannot click " + Describe(*query) + ": " + path + " is covered" +
            (cover ? " by " + CoverName(*cover) : std::string()) + Listing(engine, input);
    return std::nullopt;
  }
  return WidgetHit{found, center, path};
}

}  // namespace orvane
