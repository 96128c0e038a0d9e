#pragma once
// Switches between the model selectors on its scene object (one per category) and lets one
// user change category by raising a hand and garment by swiping.
#include <cstdint>
#include <vector>

#include "components/ModelSelector.h"
#include "engine/ObjectRef.h"
#include "kinect/gestures/GestureListenerComponent.h"

namespace orvane {

class TextLabel;

class CategorySelector : public Cloneable<CategorySelector, GestureListenerComponent> {
 public:
  using UserGender = ModelSelectorSettings::UserGender;

  // Settings.
  int playerIndex = 0;
  bool swipeToChangeModel = true;
  bool raiseHandToChangeCategory = true;
  TextLabel* infoText = nullptr;

  void Start() override;
  void Update() override;

  ModelSelector* GetActiveModelSelector() const { return modelSelector.Get(); }
  int CurrentSelectorIndex() const { return iCurSelector; }
  // The listed selectors that still live.
  std::vector<ModelSelector*> ModelSelectors() const;
  void ActivateNextModelSelector();
  void ActivatePrevModelSelector();
  // Age below 0: any age. Starts over at no current selector, then the first when asked.
  void RefreshModelSelectorsList(UserGender gender, float age, bool selectFirst);

  void UserDetected(uint64_t userId, int userIndex) override;
  void UserLost(uint64_t userId, int userIndex) override;
  void GestureInProgress(uint64_t userId, int userIndex, GestureType gesture, float progress, int joint,
                         const Vector3& screenPos) override;
  bool GestureCompleted(uint64_t userId, int userIndex, GestureType gesture, int joint,
                        const Vector3& screenPos) override;
  bool GestureCancelled(uint64_t userId, int userIndex, GestureType gesture, int joint) override;

 private:
  void Activate(int index);
  void Show(const char* text);
  // Forgets the selectors destroyed since the list was made; the index follows the current one.
  void DropDestroyedSelectors();

  std::vector<ObjectRef<ModelSelector>> allModelSelectors;
  int iCurSelector = -1;
  ObjectRef<ModelSelector> modelSelector;
  uint64_t lastUserId = 0;
};

}  // namespace orvane
