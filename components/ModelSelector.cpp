/*
 * Builds a menu of numbered models from one resource category, loads the selected one and fits it
 * to the tracked user. Activation rebuilds the menu data and puts the selection on the first
 * model; Update loads it once a user is present. Menu items and the next and previous calls end in
 * OnDressingItemSelected as well. The state they share is the pair selected and prevSelected:
 * while the two differ, an active selector has a load pending. After loading, Update passes
 * changed fitting settings on to the model's controller and scaler.
 */
#include "components/ModelSelector.h"

#include <cmath>
#include <cstdio>

#include "components/AvatarFitting.h"
#include "components/rig/GarmentRig.h"
#include "engine/Camera.h"
#include "engine/Engine.h"
#include "engine/Files.h"
#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "engine/TextLabel.h"
#include "engine/graphics/Texture2D.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/ScrollList.h"
#include "engine/ui/Selectable.h"
#include "kinect/KinectManager.h"
#include "platform/image/ImageCodec.h"
#include "platform/model/ModelImporter.h"

namespace orvane {
namespace {

// Four is a minimum width: 7 gives 0007, while 12345 keeps its five digits. The buffer holds any
// 32-bit int.
std::string FourDigits(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d", i);
  return text;
}

// The tracking manager when it is initialised and has a user in the slot.
bool UserPresent(int slot) {
  KinectManager* manager = KinectManager::Instance();
  return manager && manager->IsInitialized() && manager->GetUserIdByIndex(slot) != 0;
}

// Keeps an item's preview alive as long as the item shows it.
class DressingItemPreview : public Cloneable<DressingItemPreview> {
 public:
  std::shared_ptr<Texture2D> texture;
};

}  // namespace

ModelSelector::~ModelSelector() = default;

float ModelSelector::ScaleSum(const ModelSelectorSettings& s) {
  return s.bodyScaleFactor + s.bodyWidthFactor + s.armScaleFactor + s.legScaleFactor;
}

float ModelSelector::OffsetSum(const ModelSelectorSettings& s) {
  return (s.applyMuscleLimits ? 1.0f : 0.0f) + s.horizontalOffset + s.verticalOffset + s.forwardOffset;
}

// Takes the initial settings as the baseline, so that Update reacts to later changes only.
void ModelSelector::Start() {
  curScaleFactor = ScaleSum(*this);
  curModelOffset = OffsetSum(*this);
}

void ModelSelector::OnDestroy() {
  // The items may already be gone (a screen switch frees objects in any order): not touched.
  dressingPanels.clear();
}

void ModelSelector::SetActiveSelector(bool active) {
  activeSelector = active;
  if (dressingMenu) dressingMenu->GetSceneObject()->SetActive(active);
  // The menu data is built even without a menu panel, so selection works by gestures alone.
  if (active) UpdateDressingMenu();
  // A kept model stays in the scene, and Update goes on passing settings to it, because only
  // loading depends on activeSelector.
  if (!active && !keepSelectedModel) DestroySelectedModel();
}

// Rebuilds everything from scratch and returns the selection to 0, but leaves prevSelected alone.
// If model 0 is the one kept, nothing is loaded again; if model 2 was kept, an active selector
// replaces it with model 0 as soon as a user is present.
void ModelSelector::UpdateDressingMenu() {
  // The lookup happens once, on the first call that has a panel. A panel assigned after that is
  // not searched.
  if (!menuFound && dressingMenu) {
    menuFound = true;
    SceneObject* menu = dressingMenu->GetSceneObject();
    if (SceneObject* title = menu->Find("Header/Text")) dressingMenuTitle = title->GetComponent<TextLabel>();
    if (SceneObject* content = menu->Find("Scroll View/Viewport/Content")) dressingMenuContent = &content->GetTransform();
  }

  const int count = ModelCount();
  // Both lists get their full size before the loop, because InstantiateDressingItem checks its
  // index against modelNames and reads modelThumbs at the same index.
  modelNames.assign(static_cast<std::size_t>(count), std::string());
  modelThumbs.clear();
  modelThumbs.resize(static_cast<std::size_t>(count));
  for (const auto& panel : dressingPanels) Destroy(panel.Get());
  dressingPanels.clear();
  if (dressingMenuContent) dressingMenuContent->GetSceneObject().DetachChildren();

  for (int i = 0; i < count; ++i) {
    modelNames[i] = FourDigits(i);
    auto bytes = Resources::LoadBytes(modelCategory + "/" + modelNames[i] + "/preview.jpg");
    // A model without a preview gets the shared picture, and without that the plain 4 x 4 texture,
    // so each index has a texture for its item to use.
    if (!bytes) bytes = Resources::LoadBytes("nopreview.jpg");
    modelThumbs[i] = CreatePreviewTexture(bytes ? *bytes : std::vector<uint8_t>{});
    InstantiateDressingItem(i);
  }

  // A count of 0 leaves nothing selectable.
  selected = count > 0 ? 0 : -1;
  if (dressingMenuTitle) dressingMenuTitle->SetText(modelCategory);
}

std::shared_ptr<Texture2D> ModelSelector::CreatePreviewTexture(const std::vector<uint8_t>& bytes) const {
  auto texture = std::make_shared<Texture2D>(4, 4);
  if (!bytes.empty()) ImageCodec::LoadImage(*texture, bytes);
  return texture;
}

void ModelSelector::InstantiateDressingItem(int i) {
  if (!dressingItemTemplate || !dressingMenuContent || i < 0 || i >= static_cast<int>(modelNames.size())) return;
  // Into the container with its local layout, active (templates are kept inactive).
  SceneObject* item = InstantiateInto(*dressingItemTemplate, dressingMenuContent->GetSceneObject());
  if (!item) return;
  // The image components below are given bare pointers, and a rebuild clears modelThumbs, so the
  // item needs its own share of the texture.
  item->AddComponent<DressingItemPreview>()->texture = modelThumbs[i];
  if (SceneObject* panel = item->Find("DressingImagePanel")) {
    if (auto* raw = panel->GetComponent<RawImage>()) raw->texture = modelThumbs[i].get();
    if (auto* image = panel->GetComponent<Image>()) image->sprite = modelThumbs[i].get();
  }
  if (!modelNames[i].empty()) {
    if (auto* selectable = item->GetComponent<Selectable>()) {
      // The item can outlive the selector, since OnDestroy leaves the items alone. The reference
      // is therefore resolved at the time of the event, and a selector that is gone is skipped.
      selectable->onSelect.AddListener([self = ObjectRef<ModelSelector>(this), i] {
        if (ModelSelector* selector = self.Get()) selector->OnDressingItemSelected(i);
      });
    }
  }
  dressingPanels.push_back(item);
}

std::vector<SceneObject*> ModelSelector::DressingPanels() const {
  std::vector<SceneObject*> out;
  for (const auto& panel : dressingPanels) {
    if (SceneObject* p = panel.Get()) out.push_back(p);
  }
  return out;
}

// Ignores an index out of range and the one requested last, so choosing the current model again
// does not reload it.
void ModelSelector::OnDressingItemSelected(int i) {
  if (i < 0 || i >= static_cast<int>(modelNames.size()) || i == prevSelected) return;
  // Recorded before the load, whatever its result: a model that fails to load is not tried again
  // by Update on every frame, only after another selection or a reset of prevSelected.
  selected = prevSelected = i;
  LoadDressingModel(modelNames[i]);
}

void ModelSelector::SelectNextModel() {
  const int count = static_cast<int>(modelNames.size());
  if (count == 0) return;  // nothing to wrap over
  // With 3 models, 2 wraps to 0, and -1 also gives 0. Unlike the path through Update, this loads
  // at once, without waiting for a user.
  selected = selected + 1 >= count || selected < 0 ? 0 : selected + 1;
  OnDressingItemSelected(selected);
}

void ModelSelector::SelectPrevModel() {
  const int count = static_cast<int>(modelNames.size());
  if (count == 0) return;
  // With 3 models, 2 gives 1, while 0 and -1 both give 2. An index past the end also lands on the
  // last model.
  selected = selected - 1 < 0 || selected > count ? count - 1 : selected - 1;
  OnDressingItemSelected(selected);
}

// The selection itself is kept, so while the selector is active and a user is present, the next
// Update loads the same model again. Deactivate the selector first if the model should stay away.
void ModelSelector::DestroySelectedModel() {
  Destroy(selModel.Get());
  selModel.Reset();
  prevSelected = -1;
}

void ModelSelector::LoadDressingModel(const std::string& modelDir) {
  Engine* engine = GetEngine();
  if (!engine) return;
  const std::string path = modelCategory + "/" + modelDir + "/model";
  const ModelImportOptions options;
  const auto bytes = Resources::LoadBytes(path);
  if (!bytes) return;
  Log::Info("Model: " + path);

  std::string error;
  // The resource path has no extension, so the format is passed explicitly.
  SceneObject* model = ImportModel(*engine, *bytes, ".fbx", options, nullptr, error);
  if (!model) {
    Log::Error("cannot import " + path + ": " + error);
    return;
  }
  // The old model goes only after the new one was imported. A missing resource or a failed import
  // returns earlier and leaves the old one in place.
  Destroy(selModel.Get());
  selModel = model;
  model->SetName("Model" + modelDir);
  model->GetTransform().SetPosition({0, 0, 0});
  model->GetTransform().SetRotation(Quaternion::Euler(0, 180, 0));

  AvatarControllerSettings controller;
  controller.mirroredMovement = true;
  controller.verticalMovement = true;
  controller.smoothFactor = 0.0f;
  controller.playerIndex = playerIndex;
  controller.applyMuscleLimits = applyMuscleLimits;
  controller.horizontalOffset = horizontalOffset;
  controller.verticalOffset = verticalOffset;
  controller.forwardOffset = forwardOffset;
  controller.fieldParent = modelParent;
  controller.posRelativeToCamera = modelRelativeToCamera;
  // Placement over the colour image is switched on by the mere presence of a foreground camera.
  controller.posRelOverlayColor = static_cast<bool>(foregroundCamera);

  AvatarScalerSettings scaler;
  scaler.mirroredAvatar = true;
  scaler.playerIndex = playerIndex;
  // Without a tracking manager the scaler keeps its own default distance.
  if (KinectManager* manager = KinectManager::Instance()) scaler.minUserDistance = manager->minUserDistance;
  scaler.continuousScaling = continuousScaling;
  scaler.bodyScaleFactor = bodyScaleFactor;
  scaler.bodyWidthFactor = bodyWidthFactor;
  scaler.armScaleFactor = armScaleFactor;
  scaler.legScaleFactor = legScaleFactor;
  scaler.foregroundCamera = foregroundCamera;

  // Done before FitAvatar, so the controller and scaler are set up with the model already under
  // its parent.
  if (modelParent) model->GetTransform().SetParent(modelParent, true);
  // The scaler measured the model when it woke up, in the T-pose the controller gave it. The
  // first frame is drawn fitted: scaled to a present user, then posed and placed, then the limbs
  // fitted to that pose.
  const AvatarFitting fit = FitAvatar(*model, LoadGarmentRig(), controller, scaler);
  fit.scaler->Update();
  fit.controller->Update();
  fit.scaler->LateUpdate();
}

// The order matters: a lost model is noticed first, so the same call can load it again, and the
// settings are compared last, against the model that is current by then.
void ModelSelector::Update() {
  if (selModel.Lost()) {
    // Destroyed by someone else: as if destroyed here, so the selection loads again.
    selModel.Reset();
    prevSelected = -1;
  }
  if (activeSelector && selected >= 0 && selected < static_cast<int>(modelNames.size()) && selected != prevSelected &&
      UserPresent(playerIndex)) {
    OnDressingItemSelected(selected);
  }
  SceneObject* model = selModel.Get();
  if (!model) return;
  const float offset = OffsetSum(*this);
  // The stored value moves only when a change is passed on, so small steps add up: after three
  // steps of 0.0004 the difference is 0.0012 and the controller is updated.
  if (std::fabs(offset - curModelOffset) >= 0.001f) {
    curModelOffset = offset;
    if (auto* c = model->GetComponent<AvatarController>()) {
      c->horizontalOffset = horizontalOffset;
      c->verticalOffset = verticalOffset;
      c->forwardOffset = forwardOffset;
      c->applyMuscleLimits = applyMuscleLimits;
    }
  }
  const float scale = ScaleSum(*this);
  if (std::fabs(scale - curScaleFactor) >= 0.001f) {
    curScaleFactor = scale;
    if (auto* s = model->GetComponent<AvatarScaler>()) {
      s->continuousScaling = continuousScaling;
      s->bodyScaleFactor = bodyScaleFactor;
      s->bodyWidthFactor = bodyWidthFactor;
      s->armScaleFactor = armScaleFactor;
      s->legScaleFactor = legScaleFactor;
    }
  }
}

}  // namespace orvane
