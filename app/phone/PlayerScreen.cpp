/*
 * Keeps the movie image, the garment and the controls in step while a recorded movie plays. The
 * view places its camera from the tracking manager's sensor and crops the movie image to that
 * camera's pixel area, while the garment is moved so its hips meet the tracked pelvis; both must
 * use the same sensor for the two pictures to line up. The worn garment is asked from the cloth
 * manager anew each frame, so a change of garment needs no notice here. Missing references or
 * tracking data make a step do nothing.
 */
#include "app/phone/PlayerScreen.h"

#include <algorithm>

#include "app/garments/ClothManager.h"
#include "app/phone/MoviePlayer.h"
#include "components/AvatarController.h"
#include "components/PortraitBackground.h"
#include "engine/Camera.h"
#include "engine/SceneObject.h"
#include "engine/TextLabel.h"
#include "engine/rig/HumanoidRig.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Selectable.h"
#include "kinect/KinectManager.h"

namespace orvane {

void MovieView::LateUpdate() {
  auto* camera = GetComponent<Camera>();
  if (!camera) return;
  // Stays at 1 when there is no tracking manager, so the image is still framed, just not mirrored.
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
    // With both anchors and the pivot in one corner, the camera's pixel rectangle can be used
    // directly as size and position.
    rect->anchorMin = rect->anchorMax = rect->pivot = Vector2{0.0f, 0.0f};
    rect->sizeDelta = {area.width, area.height};
    rect->anchoredPosition = {area.x, area.y};
  }
  const Texture* texture = image->texture;
  // Until a texture with a size is there, the crop is worked out for a 1280 x 720 picture.
  const float iw = texture && texture->Width() > 0 ? static_cast<float>(texture->Width()) : 1280.0f;
  const float ih = texture && texture->Height() > 0 ? static_cast<float>(texture->Height()) : 720.0f;
  if (const auto framing = ComputePortraitFraming(iw, ih, area.width, area.height, area.height)) {
    // The frames hold the sensor's image as it came; its scale turns it as the booth showed it.
    Rect uv = framing->shaderUvRect;
    // A negative size reads the same part backwards: x 0.25 with width 0.5 becomes x 0.75 with
    // width -0.5.
    if (imageScale.x < 0) uv = Rect(uv.x + uv.width, uv.y, -uv.width, uv.height);
    if (imageScale.y < 0) uv = Rect(uv.x, uv.y + uv.height, uv.width, -uv.height);
    image->uvRect = uv;
  }
}

void MovieView::RemapReferences(const ReferenceMap& map) { map.RemapInPlace(image); }

void MoviePlayerManager::Start() {
  if (!clothManager) return;
  ClothManager* clothes = clothManager;
  // The callback holds the cloth manager itself, not this component, and selects only once Init
  // reports back.
  clothes->Init([clothes] { clothes->SelectNext(); });
}

void MoviePlayerManager::RemapReferences(const ReferenceMap& map) { map.RemapInPlace(clothManager); }

void GarmentNameLabel::Update() {
  if (!clothManager || !label) return;
  const SceneObject* worn = clothManager->GetSelectedModel();
  const std::string text = worn ? worn->Name() : std::string("Loading garments ...");
  // Set only on a change, so the label is not given the same text every frame.
  if (label->text != text) label->SetText(text);
}

void GarmentNameLabel::RemapReferences(const ReferenceMap& map) {
  map.RemapInPlace(clothManager);
  map.RemapInPlace(label);
}

void GarmentOnRecordedBody::LateUpdate() {
  const KinectManager* manager = KinectManager::Instance();
  SceneObject* model = clothManager ? clothManager->GetSelectedModel() : nullptr;
  if (!manager || !model) return;
  const auto* controller = model->GetComponent<AvatarController>();
  const auto* rig = model->GetComponent<HumanoidRig>();
  const Transform* hips = rig ? rig->GetBoneTransform(HumanBone::Hips) : nullptr;
  const std::uint64_t user = controller ? controller->GetPlayerId() : 0;
  // User 0 means no player; then, or with an untracked pelvis, the garment stays where it was.
  if (!hips || user == 0 || !manager->IsJointTracked(user, KinectInterop::JointType::Pelvis)) return;
  const Vector3 pelvis = manager->GetJointPosition(user, KinectInterop::JointType::Pelvis) + offset;
  Transform& root = model->GetTransform();
  // Moves the root by the gap between pelvis and hips, since the root need not lie at the hips:
  // root y 0, hips 1.0 and pelvis 1.2 give root y 0.2, which carries the hips to 1.2.
  root.SetPosition(root.Position() + pelvis - hips->Position());
}

void GarmentOnRecordedBody::RemapReferences(const ReferenceMap& map) { map.RemapInPlace(clothManager); }

void SeekBar::Awake() {
  if (!slider) return;
  slider->minValue = 0.0f;
  slider->wholeNumbers = true;
  slider->onValueChanged.AddListener([this](float value) {
    if (following_) return;
    for (OrvaneMoviePlayer* player : players) {
      if (player) player->SeekTo(static_cast<int32_t>(value));
    }
  });
}

void SeekBar::LateUpdate() {
  const OrvaneMoviePlayer* player = players.empty() ? nullptr : players.front();
  // While the slider is held the player must not move it, or it would pull the handle from under
  // the finger.
  if (!slider || !player || slider->IsPressed()) return;
  // Setting the slider can call the listener added in Awake; the flag keeps that from seeking the
  // players to the frame they already show.
  following_ = true;
  // Frames count from 0, so 300 frames give a range of 0 to 299; an empty movie gives 0 to 0.
  slider->maxValue = static_cast<float>(std::max(player->FrameCount() - 1, 0));
  slider->SetValue(static_cast<float>(std::max(player->ShownFrame(), 0)));
  following_ = false;
}

void SeekBar::RemapReferences(const ReferenceMap& map) {
  map.RemapInPlace(slider);
  for (auto*& player : players) map.RemapInPlace(player);
}

}  // namespace orvane
