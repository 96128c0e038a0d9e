/*
 * Converts the widget tree into a flat list of screen quads. For each collected widget, the
 * graphic, the default check mark, the label and the caret are drawn in that order into a scratch
 * list, whose quads are then clipped to the enclosing scroll lists and appended to the caller's
 * canvas. Order is depth here: what is added later covers what came before. The scratch list is
 * shared by the painting methods and is cleared for each widget, so nothing may be kept in it
 * across widgets.
 */
#include "render/WidgetPainter.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_set>

#include "engine/Engine.h"
#include "engine/SceneObject.h"
#include "engine/TextLabel.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/ScrollList.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/TextInput.h"
#include "engine/ui/UiInput.h"
#include "render/QuadClip.h"
#include "render/Renderer.h"
#include "render/TextRenderer.h"

namespace orvane::render {
namespace {

// The rectangle on screen from the pivot side it starts at: a mirrored scale gives a negative
// width or height, so the image is drawn mirrored too.
Rect SignedScreenRect(const RectPlacement& p) {
  // Both corners go through the placement, so with a scale of -1 the local minimum lands to the
  // right of the maximum and the width comes out negative.
  const Vector2 a = p.ToScreen({p.local.XMin(), p.local.YMin()});
  const Vector2 b = p.ToScreen({p.local.XMax(), p.local.YMax()});
  return Rect(a.x, a.y, b.x - a.x, b.y - a.y);
}

// The intersection of the rectangles of the scroll lists above the object, if any.
std::optional<Rect> ListClip(const SceneObject& object) {
  std::optional<Rect> clip;
  // The walk starts at the parent, so a scroll list's own graphic is not clipped by its own
  // rectangle. With nested lists the clip shrinks at each level.
  for (const SceneObject* o = object.Parent(); o; o = o->Parent()) {
    if (!o->GetComponent<ScrollList>()) continue;
    const RectTransform* rect = o->GetComponent<RectTransform>();
    if (!rect) continue;
    const Rect r = rect->ScreenRect();
    clip = clip ? IntersectRects(*clip, r) : r;
  }
  return clip;
}

Color StateTint(const SceneObject& object) {
  const Selectable* s = object.GetComponent<Selectable>();
  // White is returned where no tint applies, as for a disabled selectable.
  return s && s->IsActiveAndEnabled() ? s->colors.For(s->State()) : Color::white;
}

std::size_t CountCharacters(const std::string& s) {
  std::size_t n = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped: "é" is C3 A9, of which only
  // C3 is counted.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// The distance from the first glyph's pen position to the last one's (0 with fewer than two).
float PenSpan(TextRenderer& text, const std::string& s, const TextLayoutSettings& settings) {
  const TextLayout layout = text.Layout(s, settings);
  return layout.glyphs.size() < 2 ? 0.0f : layout.glyphs.back().x - layout.glyphs.front().x;
}

// How far `s` on one line advances the pen, trailing spaces included: "x" + s + "x" spans that
// much more than "xx". Without a font a width per character is assumed.
float Advance(TextRenderer& text, const TextLabel& label, const std::string& s, float scale) {
  if (s.empty()) return 0.0f;
  // The huge rectangle and the fixed left alignment keep its size and the label's alignment from
  // influencing the pen positions.
  TextLayoutSettings settings = LayoutSettingsOf(label, Rect(0.0f, 0.0f, 1e6f, 1e6f), scale);
  settings.alignment = TextAlignment::LowerLeft;
  settings.wrapLines = false;
  settings.clipOverflow = false;
  // Three characters at a line height of 20 count as 0.55 * 20 * 3 = 33 pixels.
  if (!text.HasFont()) return 0.55f * settings.linePixels * static_cast<float>(CountCharacters(s));
  // The layout has no entries for spaces, so the x on either side serves as a marker. If x
  // advances 7 and s advances 20, the spans are 27 and 7, which leaves 20.
  return std::max(0.0f, PenSpan(text, "x" + s + "x", settings) - PenSpan(text, "xx", settings));
}

// PaintCaret treats an alignment that is neither left nor right as centred, and does the same
// vertically, so a new alignment value has to be added to these helpers.
bool IsLeft(TextAlignment a) {
  return a == TextAlignment::UpperLeft || a == TextAlignment::MiddleLeft || a == TextAlignment::LowerLeft;
}
bool IsRight(TextAlignment a) {
  return a == TextAlignment::UpperRight || a == TextAlignment::MiddleRight || a == TextAlignment::LowerRight;
}
bool IsUpper(TextAlignment a) {
  return a == TextAlignment::UpperLeft || a == TextAlignment::UpperCenter || a == TextAlignment::UpperRight;
}
bool IsLower(TextAlignment a) {
  return a == TextAlignment::LowerLeft || a == TextAlignment::LowerCenter || a == TextAlignment::LowerRight;
}

}  // namespace

void WidgetPainter::Paint(const Engine& engine, ScreenDrawList& canvas, std::optional<CanvasLayer> layer) {
  // Check marks of toggles that are off are not drawn; the focused input's label gets a caret.
  std::unordered_set<const Graphic*> hidden;
  for (const Toggle* t : engine.FindObjectsOfType<Toggle>())
    if (t->checkmark && !t->IsOn()) hidden.insert(t->checkmark);
  // If several inputs qualify, the last one found gets the caret.
  const TextInput* focused = nullptr;
  for (const TextInput* input : engine.FindObjectsOfType<TextInput>())
    if (input->IsSelected() && input->IsActiveAndEnabled()) focused = input;

  for (const WidgetDraw& w : layer ? CollectWidgets(engine, *layer) : CollectWidgets(engine)) {
    // Used without a null check, so every collected widget must have a RectTransform.
    const RectTransform* rectTransform = w.object->GetComponent<RectTransform>();
    const RectPlacement placement = rectTransform->Placement();
    const Rect rect = SignedScreenRect(placement);
    // The absolute value keeps the font size positive under a mirrored scale.
    const float scale = std::abs(placement.scale.y);
    // The widget's quads go to the scratch canvas first, to be clipped on their way out.
    scratch_.Clear();

    const Color color = w.graphic ? w.graphic->color * StateTint(*w.object) : Color::white;
    // Invisible graphics (pointer catchers) cost no quad.
    if (w.graphic && !hidden.count(w.graphic) && color.a > 0.0f && w.screenRect.width > 0.0f &&
        w.screenRect.height > 0.0f) {
      // The size test above uses the widget's screen rectangle because a mirrored rect has a
      // negative width or height.
      if (const auto* image = dynamic_cast<const Image*>(w.graphic)) {
        const float fill = image->FillAmount();
        if (fill > 0.0f) {
          // Quad and uv range shrink together, so a sprite is cut off rather than squeezed: a fill
          // of 0.25 on 200 pixels shows 50 pixels with u from 0 to 0.25.
          const Rect shown(rect.x, rect.y, rect.width * fill, rect.height);
          if (image->sprite) scratch_.DrawImage(shown, image->sprite, {0.0f, 0.0f, fill, 1.0f}, color);
          else scratch_.DrawRect(shown, color);
        }
      } else if (const auto* raw = dynamic_cast<const RawImage*>(w.graphic)) {
        if (raw->texture) {
          scratch_.DrawImage(rect, raw->texture, raw->uvRect, color);
        } else {
          scratch_.DrawRect(rect, color);
        }
      } else {
        scratch_.DrawRect(rect, color);
      }
    }

    if (const Toggle* toggle = w.object->GetComponent<Toggle>();
        toggle && !toggle->checkmark && toggle->IsOn() && toggle->IsActiveAndEnabled()) {
      // An inset of 0.22 on a 100 pixel box starts the mark at 22 and makes it 56 wide.
      const Rect& r = w.screenRect;
      const float inset = settings_.defaultCheckInset;
      scratch_.DrawRect({r.x + r.width * inset, r.y + r.height * inset, r.width * (1 - 2 * inset),
                         r.height * (1 - 2 * inset)},
                        settings_.defaultCheckColor);
    }

    // Text is laid out in the unsigned rectangle, so unlike images it is not mirrored.
    if (w.label) text_.Draw(scratch_, w.screenRect, *w.label, scale);

    // The caret belongs to the input's label, or to the input's own object when it has no label.
    // Testing textComponent for null first matters, because w.label may be null too and two nulls
    // would compare equal.
    if (focused && ((focused->textComponent && focused->textComponent == w.label) ||
                    (!focused->textComponent && focused->GetSceneObject() == w.object)))
      PaintCaret(*focused, w.screenRect, scale);

    const std::optional<Rect> clip = ListClip(*w.object);
    // Each quad is copied, so clipping changes the copy and not the scratch list. A quad for which
    // ClipQuad returns false is dropped.
    for (ScreenQuad q : scratch_.Quads())
      if (!clip || ClipQuad(q, *clip)) canvas.AddQuad(q);
  }
}

// Finds the caret's x as the start of the text line plus the advance of the text before the caret,
// and its height and vertical place from the font size and alignment.
void WidgetPainter::PaintCaret(const TextInput& input, const Rect& rect, float scale) {
  const float width = settings_.caretWidth;
  const TextLabel* label = input.textComponent;
  if (!label) {
    // Without a label there is no text to measure, so the caret stands near the left edge over the
    // middle 60% of the height: from 10 to 40 in a box 50 high.
    scratch_.DrawRect({rect.x + width, rect.y + rect.height * 0.2f, width, rect.height * 0.6f}, Color::black);
    return;
  }
  // The caret is a byte offset into the UTF-8 text. It must not exceed the text's length, since
  // substr throws beyond it.
  std::string shownBefore = input.Text().substr(0, input.Caret());
  // One star per code point, not per byte, so that a two-byte character moves the caret by one
  // star.
  if (input.contentType == ContentType::Password) shownBefore.assign(CountCharacters(shownBefore), '*');
  const float before = Advance(text_, *label, shownBefore, scale);
  // Centred and right-aligned lines are placed by their width without trailing spaces.
  const float all = IsLeft(label->alignment) ? 0.0f : text_.Measure(*label, INFINITY, scale).x;
  // In a 300 pixel rectangle, text 100 wide starts at 200 when right-aligned and at 100 when
  // centred.
  const float start = IsLeft(label->alignment)    ? rect.x
                      : IsRight(label->alignment) ? rect.XMax() - all
                                                  : rect.x + (rect.width - all) * 0.5f;
  const float height = label->fontSize * scale;
  const float bottom = IsUpper(label->alignment)   ? rect.YMax() - height
                       : IsLower(label->alignment) ? rect.y
                                                   : rect.y + (rect.height - height) * 0.5f;
  // The caret stays inside the rectangle even when the text runs past it. The inner max keeps the
  // upper bound from falling below rect.x in a rectangle narrower than the caret, where std::clamp
  // would be undefined.
  const float x = std::clamp(start + before, rect.x, std::max(rect.x, rect.XMax() - width));
  scratch_.DrawRect({x, bottom, width, height}, label->color);
}

namespace {

// Canvas and painter last for one call, so no quads carry over between frames. An empty list skips
// the renderer altogether.
void Draw(Renderer& renderer, const Engine& engine, std::optional<CanvasLayer> layer,
          const WidgetPaintSettings& settings) {
  ScreenDrawList canvas;
  WidgetPainter painter(renderer.Text(), settings);
  painter.Paint(engine, canvas, layer);
  if (canvas.Quads().empty()) return;
  renderer.DrawScreenList(canvas);
}

}  // namespace

void DrawWidgets(Renderer& renderer, const Engine& engine, const WidgetPaintSettings& settings) {
  Draw(renderer, engine, std::nullopt, settings);
}

void DrawWidgets(Renderer& renderer, const Engine& engine, CanvasLayer layer, const WidgetPaintSettings& settings) {
  Draw(renderer, engine, layer, settings);
}

}  // namespace orvane::render
