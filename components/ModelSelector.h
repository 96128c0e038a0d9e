#pragma once
// Offers one category of built-in garment models ("Category/NNNN/model" with "preview.jpg"):
// builds the menu data and items, loads the chosen model under a parent and fits it to the user.
#include <memory>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/ObjectRef.h"
#include "engine/graphics/Texture2D.h"

namespace orvane {

class Camera;
class RectTransform;
class SceneObject;
class TextLabel;
class Transform;

// Settings copied into the selector in one place.
struct ModelSelectorSettings {
  enum class UserGender : int { Unisex = 0, Male = 1, Female = 2 };

  int playerIndex = 0;
  std::string modelCategory = "Clothing";  // resource folder and menu title
  int numberOfModels = 3;                   // 0 or below: none
  RectTransform* dressingMenu = nullptr;    // "Header/Text" and "Scroll View/Viewport/Content"
  const SceneObject* dressingItemTemplate = nullptr;  // child "DressingImagePanel" with an image
  ObjectRef<const Camera> modelRelativeToCamera;
  ObjectRef<const Camera> foregroundCamera;
  bool keepSelectedModel = true;
  bool continuousScaling = true;
  float bodyScaleFactor = 1.0f;
  float bodyWidthFactor = 1.0f;
  float armScaleFactor = 1.0f;
  float legScaleFactor = 1.0f;
  float horizontalOffset = 0.0f;
  float verticalOffset = 0.0f;
  float forwardOffset = 0.0f;
  bool applyMuscleLimits = false;
  UserGender modelGender = UserGender::Unisex;
  float minimumAge = 0.0f;
  float maximumAge = 1000.0f;
  Transform* modelParent = nullptr;
};

class ModelSelector : public Cloneable<ModelSelector>, public ModelSelectorSettings {
 public:
  ModelSelector() = default;
  ModelSelector(const ModelSelector& other) : Cloneable(other), ModelSelectorSettings(other) {}
  ModelSelector& operator=(const ModelSelector&) = delete;
  ~ModelSelector() override;

  void Start() override;
  void Update() override;
  // Its menu items stop calling it (they keep their previews).
  void OnDestroy() override;

  void SetActiveSelector(bool active);
  bool IsActiveSelector() const { return activeSelector; }
  // None once the model was destroyed, also by someone else.
  SceneObject* GetSelectedModel() const { return selModel.Get(); }
  void DestroySelectedModel();
  void SelectNextModel();
  void SelectPrevModel();
  void UpdateDressingMenu();
  // A 4 x 4 texture, replaced by the decoded picture when there are bytes that decode.
  std::shared_ptr<Texture2D> CreatePreviewTexture(const std::vector<uint8_t>& bytes) const;
  void InstantiateDressingItem(int i);
  void OnDressingItemSelected(int i);
  void LoadDressingModel(const std::string& modelDir);

  int Selected() const { return selected; }
  int PrevSelected() const { return prevSelected; }
  // numberOfModels, 0 when it is 0 or below.
  int ModelCount() const { return numberOfModels > 0 ? numberOfModels : 0; }
  const std::vector<std::string>& ModelNames() const { return modelNames; }
  const std::vector<std::shared_ptr<Texture2D>>& ModelThumbs() const { return modelThumbs; }
  // The menu items that still live.
  std::vector<SceneObject*> DressingPanels() const;

 private:
  static float ScaleSum(const ModelSelectorSettings& s);
  static float OffsetSum(const ModelSelectorSettings& s);

  bool activeSelector = false;
  bool menuFound = false;
  TextLabel* dressingMenuTitle = nullptr;
  Transform* dressingMenuContent = nullptr;
  std::vector<ObjectRef<SceneObject>> dressingPanels;
  std::vector<std::string> modelNames;
  std::vector<std::shared_ptr<Texture2D>> modelThumbs;
  int selected = -1;
  int prevSelected = -1;
  ObjectRef<SceneObject> selModel;
  float curScaleFactor = 0.0f;
  float curModelOffset = 0.0f;
};

}  // namespace orvane
