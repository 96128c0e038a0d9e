#pragma once
// The garment list of the booth's recorder screen: downloaded garments first, then the built-in
// ones, each imported once per screen visit as a hidden template; the list widget with one
// button per garment; and the worn garment, a copy of a template fitted to the user with an
// avatar controller and an avatar scaler. Next / previous step through the list (buttons and
// swipes). A garment whose model is missing or does not import is skipped with a warning.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/garments/RawClothItemData.h"
#include "engine/Component.h"
#include "engine/ObjectRef.h"
#include "engine/Task.h"

namespace orvane {

class AppEvents;
class Camera;
class ClothItemsView;
class ClothManager;
class RawImage;
class SceneObject;
class TextLabel;
class Transform;

struct AvatarControllerProperties {
  int playerIndex = 0;
  const Camera* modelRelativeToCamera = nullptr;
  const Camera* foregroundCamera = nullptr;  // set: overlay positioning on the colour image
  bool keepSelectedModel = true;             // not used by the manager
  bool continuousScaling = true;
  float bodyScaleFactor = 1.0f, bodyWidthFactor = 1.0f, armScaleFactor = 1.0f, legScaleFactor = 1.0f;
  float horizontalOffset = 0.0f, verticalOffset = 0.0f, forwardOffset = 0.0f;
  bool applyMuscleLimits = false;
};

// A garment built into the app: the resource names of its model file and thumbnail.
struct OfflineClothItem {
  std::string title;
  std::string modelFile;  // a built-in resource, e.g. "Clothing/0000/model"
  std::string thumb;      // e.g. "Clothing/0000/preview.jpg"
};

// The built-in garments (Clothing/0000 .. 0002).
std::vector<OfflineClothItem> BuiltInClothItems();

class ClothItem : public Cloneable<ClothItem> {
 public:
  RawClothItemData ClothData;
  ObjectRef<SceneObject> instantiatedDress;  // the imported template, never shown itself
  void Init(RawClothItemData clothData, SceneObject* dress);
};

class ClothItemButton : public Cloneable<ClothItemButton> {
 public:
  RawImage* itemThumb = nullptr;
  TextLabel* itemTitle = nullptr;
  ObjectRef<ClothItem> clothItem;
  ClothManager* clothManager = nullptr;
  void Init(ClothItem& item, ClothManager& manager);
  void OnClicked();
  void Awake() override;
  void RemapReferences(const ReferenceMap& map) override;
};

class ClothItemsView : public Cloneable<ClothItemsView> {
 public:
  SceneObject* itemTemplate = nullptr;  // inactive; holds a ClothItemButton
  SceneObject* itemsParent = nullptr;
  void Init(const std::vector<ClothItem*>& items, ClothManager& manager);
  // The buttons that still live.
  std::vector<ClothItemButton*> Buttons() const;
  void RemapReferences(const ReferenceMap& map) override;

 private:
  std::vector<ObjectRef<ClothItemButton>> itemsList;
};

class ClothManager : public Cloneable<ClothManager> {
 public:
  AvatarControllerProperties avatarControllerProperties;
  SceneObject* clothItemsParent = nullptr;  // the entries and their templates, kept inactive
  std::vector<OfflineClothItem> offlineClothItems = BuiltInClothItems();
  Transform* clothObjectsParent = nullptr;  // where the worn garment is placed
  ClothItemsView* clothesItemsViewUI = nullptr;
  AppEvents* events = nullptr;  // "garment" (name) when one is worn

  ~ClothManager() override;
  // Loads the list (a task of this component) and calls `onDressesLoaded` when done.
  void Init(std::function<void()> onDressesLoaded);
  bool IsLoaded() const { return loaded_; }

  // Wears a copy of the item's garment in place of the current one; null when it cannot.
  SceneObject* LoadClothModel(ClothItem& item);
  void PrepareCloth(SceneObject& dress);
  void OnClothItemButtonClicked(ClothItem& item) { LoadClothModel(item); }
  void SelectNext();
  void SelectPrevious();

  SceneObject* GetSelectedModel() const { return selModel.Get(); }
  int SelectedIndex() const { return selected_; }
  // The entries whose garment imported, in list order.
  std::vector<ClothItem*> Items() const;

  void RemapReferences(const ReferenceMap& map) override;

 private:
  Task Load(std::function<void()> onDressesLoaded);
  void Select(int index);

  std::vector<ObjectRef<ClothItem>> clothItemsList;
  ObjectRef<SceneObject> selModel;
  int selected_ = -1;
  bool loaded_ = false;
};

}  // namespace orvane
