/*
 * Builds the booth's garment list and puts the chosen garment on the user. Load merges the
 * downloaded and built-in records, imports each model as a template under its own entry, fills the
 * list widget and then reports that it is done. Button clicks and next or previous steps meet in
 * LoadClothModel, which replaces the worn copy and has PrepareCloth fit the new one. The templates
 * stay untouched, so a garment can be worn again without another import. The position in Items()
 * is the state that stepping relies on, so it is refreshed on each change.
 */
#include "app/garments/ClothManager.h"

#include "app/host/AppEvents.h"
#include "components/AvatarFitting.h"
#include "components/rig/GarmentRig.h"
#include "engine/Engine.h"
#include "engine/Files.h"
#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "engine/TextLabel.h"
#include "engine/rig/HumanoidRig.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/ScrollList.h"
#include "engine/ui/Selectable.h"
#include "engine/Camera.h"
#include "kinect/KinectManager.h"
#include "platform/image/ImageCodec.h"
#include "platform/model/ModelImporter.h"

namespace orvane {

std::vector<OfflineClothItem> BuiltInClothItems() {
  return {{"T-shirt", "Clothing/0000/model", "Clothing/0000/preview.jpg"},
          {"Jacket", "Clothing/0001/model", "Clothing/0001/preview.jpg"},
          {"Dress", "Clothing/0002/model", "Clothing/0002/preview.jpg"}};
}

void ClothItem::Init(RawClothItemData clothData, SceneObject* dress) {
  ClothData = std::move(clothData);
  instantiatedDress = dress;
}

// ---- ClothItemButton ----

void ClothItemButton::Awake() {
  if (auto* button = GetSceneObject()->GetComponent<Button>()) button->onClick.AddListener([this] { OnClicked(); });
}

void ClothItemButton::Init(ClothItem& item, ClothManager& manager) {
  clothItem = &item;
  clothManager = &manager;
  if (itemThumb) itemThumb->texture = item.ClothData.image.get();
  if (itemTitle) itemTitle->SetText(item.ClothData.title);
}

void ClothItemButton::OnClicked() {
  // The item is looked up at the click, so a button whose garment entry has gone does nothing.
  if (ClothItem* item = clothItem.Get(); item && clothManager) clothManager->OnClothItemButtonClicked(*item);
}

// Moves the thumbnail and title pointers to their counterparts in the map, so that a copied button
// fills its own widgets. The item and manager are left out because Init sets them for each copy.
void ClothItemButton::RemapReferences(const ReferenceMap& map) {
  map.RemapInPlace(itemThumb);
  map.RemapInPlace(itemTitle);
}

// ---- ClothItemsView ----

void ClothItemsView::Init(const std::vector<ClothItem*>& items, ClothManager& manager) {
  for (const auto& b : itemsList) Destroy(b.Get() ? b.Get()->GetSceneObject() : nullptr);
  itemsList.clear();
  if (!itemTemplate || !itemsParent) return;
  for (ClothItem* item : items) {
    SceneObject* copy = InstantiateInto(*itemTemplate, *itemsParent);
    auto* button = copy ? copy->GetComponent<ClothItemButton>() : nullptr;
    if (!button) continue;
    button->Init(*item, manager);
    itemsList.emplace_back(button);
  }
}

std::vector<ClothItemButton*> ClothItemsView::Buttons() const {
  std::vector<ClothItemButton*> out;
  for (const auto& b : itemsList) {
    if (b.Get()) out.push_back(b.Get());
  }
  return out;
}

void ClothItemsView::RemapReferences(const ReferenceMap& map) {
  map.RemapInPlace(itemTemplate);
  map.RemapInPlace(itemsParent);
}

// ---- ClothManager ----

ClothManager::~ClothManager() = default;

void ClothManager::Init(std::function<void()> onDressesLoaded) { StartTask(Load(std::move(onDressesLoaded))); }

Task ClothManager::Load(std::function<void()> onDressesLoaded) {
  clothItemsList.clear();
  loaded_ = false;
  // Downloaded garments first, then the built-in ones numbered after them.
  std::vector<RawClothItemData> records = DownloadedAssets::items;
  for (const OfflineClothItem& offline : offlineClothItems) {
    RawClothItemData record;
    // The id is the position in the combined list: after two downloaded garments the built-in ones
    // get 2, 3 and 4.
    record.id = static_cast<int32_t>(records.size());
    record.title = offline.title;
    record.file = Resources::LoadBytes(offline.modelFile);
    if (const auto thumb = Resources::LoadBytes(offline.thumb)) {
      auto image = std::make_shared<Texture2D>();
      // A thumbnail that is missing or does not decode only leaves the image empty; the garment is
      // still offered.
      if (ImageCodec::LoadImage(*image, *thumb)) record.image = std::move(image);
    }
    records.push_back(std::move(record));
  }
  co_await WaitSeconds{0.1};

  Engine& engine = *GetEngine();
  const ModelImportOptions options;
  std::vector<ClothItem*> items;
  for (RawClothItemData& record : records) {
    if (!record.file || record.file->empty()) {
      Log::Warning("Garment \"" + record.title + "\" has no model file; it is left out of the list");
      continue;
    }
    SceneObject* entry = engine.CreateObject(record.title, clothItemsParent);
    // Under a parent the template is hidden by that parent being inactive. Without one the entry
    // has to be switched off itself, or the template would show in the scene.
    if (!clothItemsParent) entry->SetActive(false);
    std::string error;
    SceneObject* model = ImportModel(engine, *record.file, ".fbx", options, entry, error);
    if (!model) {
      Log::Warning("Garment \"" + record.title + "\" does not import (" + error + "); it is left out of the list");
      engine.Destroy(entry);
      // A failed import also gives up the frame, so several bad models in a row do not stall the
      // screen.
      co_await WaitFrames{1};
      continue;
    }
    model->SetName(record.title);
    auto* item = entry->AddComponent<ClothItem>();
    // The record is moved away here, so its title and file must be used before this line.
    item->Init(std::move(record), model);
    clothItemsList.emplace_back(item);
    items.push_back(item);
    co_await WaitFrames{1};  // one import a frame keeps the screen responsive
  }
  if (clothesItemsViewUI) clothesItemsViewUI->Init(items, *this);
  // Set after the buttons exist and before the callback, because the callback may check IsLoaded
  // or select a garment straight away.
  loaded_ = true;
  if (onDressesLoaded) onDressesLoaded();
}

std::vector<ClothItem*> ClothManager::Items() const {
  std::vector<ClothItem*> out;
  for (const auto& i : clothItemsList) {
    // Entries whose object or template has been destroyed are passed over. Indexes, selected_
    // among them, therefore count only the garments that can still be worn.
    if (ClothItem* item = i.Get(); item && item->instantiatedDress.Get()) out.push_back(item);
  }
  return out;
}

SceneObject* ClothManager::LoadClothModel(ClothItem& item) {
  SceneObject* dressTemplate = item.instantiatedDress.Get();
  // Checked before the worn garment is destroyed, so an item without a template leaves the current
  // one on the user.
  if (!dressTemplate) return nullptr;
  Engine& engine = *GetEngine();
  Destroy(selModel.Get());
  // The half turn about the vertical axis goes together with the mirrored movement and mirrored
  // scaling set in PrepareCloth.
  SceneObject* dress = engine.Instantiate(*dressTemplate, Vector3{0, 0, 0}, Quaternion::Euler(0, 180, 0));
  dress->SetName(dressTemplate->Name());
  selModel = dress;
  const auto items = Items();
  // Finds the list position again, so that next and previous continue from a garment picked by
  // button as well. An item outside the list leaves the old index.
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i] == &item) selected_ = static_cast<int>(i);
  }
  Log::Info("Created!");
  PrepareCloth(*dress);
  dress->SetActive(true);
  EmitEvent(events, "garment", {{"name", item.ClothData.title}});
  return dress;
}

void ClothManager::PrepareCloth(SceneObject& dress) {
  const AvatarControllerProperties& p = avatarControllerProperties;
  AvatarControllerSettings controller;
  controller.mirroredMovement = true;
  controller.verticalMovement = true;
  controller.playerIndex = p.playerIndex;
  controller.applyMuscleLimits = p.applyMuscleLimits;
  controller.horizontalOffset = p.horizontalOffset;
  controller.verticalOffset = p.verticalOffset;
  controller.forwardOffset = p.forwardOffset;
  controller.smoothFactor = 0.0f;
  controller.fieldParent = clothObjectsParent;
  controller.posRelativeToCamera = p.modelRelativeToCamera;
  controller.posRelOverlayColor = p.foregroundCamera != nullptr;

  AvatarScalerSettings scaler;
  scaler.mirroredAvatar = true;
  scaler.playerIndex = p.playerIndex;
  // The scaler takes over the sensor's minimum user distance; with no manager it keeps its own
  // default.
  if (KinectManager* manager = KinectManager::Instance()) scaler.minUserDistance = manager->minUserDistance;
  scaler.continuousScaling = p.continuousScaling;
  scaler.bodyScaleFactor = p.bodyScaleFactor;
  scaler.bodyWidthFactor = p.bodyWidthFactor;
  scaler.armScaleFactor = p.armScaleFactor;
  scaler.legScaleFactor = p.legScaleFactor;
  scaler.foregroundCamera = p.foregroundCamera;

  if (clothObjectsParent) dress.GetTransform().SetParent(clothObjectsParent, true);
  dress.SetActive(true);
  const AvatarFitting fit = FitAvatar(dress, LoadGarmentRig(), controller, scaler);
  if (fit.rig) {
    fit.rig->applyRootMotion = true;
    fit.rig->culling = RigCulling::SkipWhenInvisible;
  }
  // Both get one update here, the controller before the scaler, instead of waiting for the engine
  // to update them.
  if (fit.controller) fit.controller->Update();
  if (fit.scaler) fit.scaler->Update();
}

void ClothManager::Select(int index) {
  const auto items = Items();
  if (items.empty()) return;
  const int n = static_cast<int>(items.size());
  // Wraps in both directions. The remainder of a negative number is negative in C++, hence the
  // added n: with 3 garments, -1 gives -1, then 2, and ends as 2, while 3 gives 0.
  index = ((index % n) + n) % n;
  LoadClothModel(*items[static_cast<std::size_t>(index)]);
}

// Before the first selection selected_ is -1: next then starts at the first garment, and previous
// passes -1, which Select wraps to the last.
void ClothManager::SelectNext() { Select(selected_ < 0 ? 0 : selected_ + 1); }
void ClothManager::SelectPrevious() { Select(selected_ < 0 ? -1 : selected_ - 1); }

void ClothManager::RemapReferences(const ReferenceMap& map) {
  map.RemapInPlace(clothItemsParent);
  map.RemapInPlace(clothObjectsParent);
  map.RemapInPlace(clothesItemsViewUI);
}

}  // namespace orvane
