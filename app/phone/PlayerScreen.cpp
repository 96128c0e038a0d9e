#include "app/phone/PlayerScreen.h"

#include "app/garments/ClothManager.h"
#include "components/PortraitBackground.h"
#include "engine/Camera.h"
#include "engine/SceneObject.h"
#include "engine/TextLabel.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectTransform.h"
#include "kinect/KinectManager.h"

namespace orvane {

void MovieView::LateUpdate() {
  auto* camera = GetComponent<Camera>();
  if (!camera) return;
  Vector3 imageScale{1.0f, 1.0f, 1.0f};
  if (const KinectManager* manager = KinectManager::Instance()) {
    imageScale = manager->GetColorImageScale(sensorIndex);
    if (const auto* sensor = manager->GetSensorData(sensorIndex)) {
      GetTransform().SetPosition(sensor->sensorPosePosition + offset);
      GetTransform().SetRotation(sensor->sensorPoseRotation);
      if (sensor->colorCamIntr && sensor->colorCamIntr->vFOV > 0) camera->fieldOfView = sensor->colorCamIntr->vFOV;
    }
  }
  if (!image) return;
  const Rect area = camera->PixelRect();
  if (auto* rect = image->GetComponent<RectTransform>()) {
    rect->anchorMin = rect->anchorMax = rect->pivot = Vector2{0.0f, 0.0f};
    rect->sizeDelta = {area.width, area.height};
    rect->anchoredPosition = {area.x, area.y};
  }
  const Texture* texture = image->texture;
  const float iw = texture && texture->Width() > 0 ? static_cast<float>(texture->Width()) : 1280.0f;
  const float ih = texture && texture->Height() > 0 ? static_cast<float>(texture->Height()) : 720.0f;
  if (const auto framing = ComputePortraitFraming(iw, ih, area.width, area.height, area.height)) {
    // The frames hold the sensor's image as it came; its scale turns it as the booth showed it.
    Rect uv = framing->shaderUvRect;
    if (imageScale.x < 0) uv = Rect(uv.x + uv.width, uv.y, -uv.width, uv.height);
    if (imageScale.y < 0) uv = Rect(uv.x, uv.y + uv.height, uv.width, -uv.height);
    image->uvRect = uv;
  }
}

void MovieView::RemapReferences(const ReferenceMap& map) { map.RemapInPlace(image); }

void MoviePlayerManager::Start() {
  if (!clothManager) return;
  ClothManager* clothes = clothManager;
  clothes->Init([clothes] { clothes->SelectNext(); });
}

void MoviePlayerManager::RemapReferences(const ReferenceMap& map) { map.RemapInPlace(clothManager); }

void GarmentNameLabel::Update() {
  if (!clothManager || !label) return;
  const SceneObject* worn = clothManager->GetSelectedModel();
  const std::string text = worn ? worn->Name() : std::string("Loading garments ...");
  if (label->text != text) label->SetText(text);
}

void GarmentNameLabel::RemapReferences(const ReferenceMap& map) {
  map.RemapInPlace(clothManager);
  map.RemapInPlace(label);
}

}  // namespace orvane
