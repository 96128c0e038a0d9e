/*
 * Builds the layers of a recorder screen whose background is replaced by a picture. The file is
 * read and decoded before any object is created, so a failure leaves the parent as it was. After
 * that come the picture, the background removal and the cut-out visitor, who is drawn from that
 * removal.
 */
#include "app/booth/Backdrop.h"

#include <vector>

#include "components/BackgroundRemovalImage.h"
#include "components/PortraitBackground.h"
#include "engine/Engine.h"
#include "engine/Files.h"
#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "engine/graphics/Texture2D.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectTransform.h"
#include "kinect/bgremoval/BackgroundRemovalManager.h"
#include "platform/image/ImageCodec.h"

namespace orvane {

bool AddBackdropAndCutOut(Engine& engine, SceneObject* parent, const std::string& file) {
  const auto bytes = Files::ReadAllBytes(file);
  auto picture = std::make_shared<Texture2D>();
  if (!bytes || !ImageCodec::LoadImage(*picture, *bytes)) {
    Log::Error("The backdrop picture " + file + " cannot be read; the room is shown instead.");
    return false;
  }
  SceneObject* backdrop = engine.CreateObject("Backdrop", parent);
  backdrop->AddComponent<RectTransform>()->StretchToParent();
  auto* image = backdrop->AddComponent<RawImage>();
  image->raycastTarget = false;
  image->texture = picture.get();
  // The image was given a bare pointer; the shared pointer in this component keeps the texture
  // alive for as long as the backdrop has it.
  backdrop->AddComponent<BackdropPicture>()->picture = picture;

  SceneObject* removalObject = engine.CreateObject("BackgroundRemoval", parent);
  auto* removal = removalObject->AddComponent<BackgroundRemovalManager>();
  ConfigureBoothRemoval(*removal);

  SceneObject* visitor = engine.CreateObject("ColorImage", parent);
  // Kept inactive while its parts are added, so `removal` is set before BackgroundRemovalImage can
  // start.
  visitor->SetActive(false);
  visitor->AddComponent<RectTransform>()->StretchToParent();
  visitor->AddComponent<RawImage>()->raycastTarget = false;
  visitor->AddComponent<BackgroundRemovalImage>()->removal = removal;
  visitor->AddComponent<PortraitBackground>();
  visitor->SetActive(true);
  return true;
}

}  // namespace orvane
