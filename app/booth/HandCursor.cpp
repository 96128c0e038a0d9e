/*
 * Creates a cursor on a canvas of its own and connects it to the components that turn hand
 * movements into pointer input. The cursor image is made first because InteractionManager needs it
 * before it starts.
 */
#include "app/booth/HandCursor.h"

#include <algorithm>

#include "app/ui/WidgetBuild.h"
#include "components/InteractionInputModule.h"
#include "components/InteractionManager.h"
#include "engine/Engine.h"
#include "engine/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectTransform.h"

namespace orvane {

InteractionManager* AddHandCursor(Engine& engine) {
  SceneObject* canvas = engine.CreateObject("CursorCanvas");
  canvas->AddComponent<RectTransform>();
  canvas->AddComponent<Canvas>()->sortingOrder = 100;  // over the menus and dialogues

  // Six percent of the shorter screen side: 1080 x 1920 gives 64.8. The minimum of 16 applies when
  // that side is below about 267.
  const float side = std::max(16.0f, 0.06f * static_cast<float>(std::min(engine.ScreenWidth(), engine.ScreenHeight())));
  SceneObject* cursorObject = AddWidget(engine, canvas, "HandCursor", {0.0f, 0.0f}, {side, side}, {});
  cursorObject->GetComponent<RectTransform>()->pivot = {0.5f, 0.5f};
  Image* cursor = AddFill(cursorObject, Color(1.0f, 1.0f, 1.0f, 0.75f));
  cursor->raycastTarget = false;  // the pointer reaches what lies under the cursor
  SceneObject* bar = AddWidget(engine, cursorObject, "Progress", {0.5f, 0.0f}, {side, side * 0.18f}, {0.0f, -side * 0.3f});
  Image* progress = AddFill(bar, Color(0.2f, 0.85f, 0.3f, 1.0f));
  progress->raycastTarget = false;
  // The bar starts empty, as no click is under way.
  progress->SetFillAmount(0.0f);

  SceneObject* hands = engine.CreateObject("HandInteraction");
  // Inactive until `guiHandCursor` is set and the input module is added.
  hands->SetActive(false);
  auto* manager = hands->AddComponent<InteractionManager>();
  manager->guiHandCursor = cursor;
  hands->AddComponent<InteractionInputModule>();
  hands->SetActive(true);
  return manager;
}

}  // namespace orvane
