// The model and category selectors: menu data, next / previous with wrap-around, loading and
// fitting a built-in garment, setting changes, category lists, hint texts and gestures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "avatar_fixture.h"
#include "components/AvatarController.h"
#include "components/AvatarScaler.h"
#include "components/CategorySelector.h"
#include "components/ModelSelector.h"
#include "engine/Engine.h"
#include "engine/TextLabel.h"
#include "engine/graphics/Texture2D.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Selectable.h"
#include "engine/rig/HumanoidRig.h"

namespace orvane {
namespace {

using testing::AvatarScene;
using testing::MakeUserBody;
using G = GestureType;
using Gender = ModelSelectorSettings::UserGender;

const char* const kMissing = "NoSuchCategory";  // selection without any model to load

struct SelectorScene : AvatarScene {
  // The category and count are set here, ahead of the test's SetActiveSelector(true), which makes
  // the names, previews and menu items from them.
  ModelSelector* AddSelector(SceneObject* object, const std::string& category, int count = 3) {
    auto* s = object->AddComponent<ModelSelector>();
    s->modelCategory = category;
    s->numberOfModels = count;
    return s;
  }
  SceneObject* Object(const char* name) { return scene.engine.CreateObject(name); }
};

TEST(ModelSelector, DefaultsOfAFreshComponent) {
  const ModelSelector s;
  EXPECT_EQ(s.playerIndex, 0);
  EXPECT_EQ(s.modelCategory, "Clothing");
  EXPECT_EQ(s.numberOfModels, 3);
  EXPECT_TRUE(s.keepSelectedModel);
  EXPECT_TRUE(s.continuousScaling);
  EXPECT_FLOAT_EQ(s.bodyScaleFactor + s.bodyWidthFactor + s.armScaleFactor + s.legScaleFactor, 4.0f);
  EXPECT_FALSE(s.applyMuscleLimits);
  EXPECT_EQ(s.modelGender, Gender::Unisex);
  EXPECT_EQ(s.minimumAge, 0.0f);
  EXPECT_EQ(s.maximumAge, 1000.0f);
  EXPECT_EQ(s.Selected(), -1);
  EXPECT_EQ(s.PrevSelected(), -1);
  EXPECT_FALSE(s.IsActiveSelector());
}

// Without a menu panel the names and previews are still made; a count of 0 or below is none,
// and next / previous over no models leave the selection alone.
TEST(ModelSelector, MenuDataWithoutPanelAndCountsOfZeroOrBelow) {
  struct Case {
    int count;
    std::vector<std::string> names;
    int selected;
  };
  for (const Case& c : {Case{3, {"0000", "0001", "0002"}, 0}, Case{1, {"0000"}, 0}, Case{0, {}, -1},
                        Case{-2, {}, -1}}) {
    SCOPED_TRACE(c.count);
    SelectorScene s;
    ModelSelector* sel = s.AddSelector(s.Object("Selector"), "Clothing", c.count);
    sel->SetActiveSelector(true);
    // Names are the index padded to four digits; a loaded model's object is called the same with
    // "Model" in front.
    EXPECT_EQ(sel->ModelNames(), c.names);
    ASSERT_EQ(sel->ModelThumbs().size(), c.names.size());
    EXPECT_EQ(sel->Selected(), c.selected);
    sel->SelectNextModel();
    sel->SelectPrevModel();
    if (c.names.empty()) {
      EXPECT_EQ(sel->Selected(), -1);
    }
  }
}

TEST(ModelSelector, PreviewsDecodeAndMissingOnesFallBack) {
  SelectorScene s;
  ModelSelector* sel = s.AddSelector(s.Object("Selector"), "Clothing", 4);  // 0003 has no preview
  sel->SetActiveSelector(true);
  ASSERT_EQ(sel->ModelThumbs().size(), 4u);
  // The substitute made by CreatePreviewTexture is 4 wide, so a greater width shows that a real
  // picture was decoded.
  EXPECT_GT(sel->ModelThumbs()[0]->Width(), 4);  // the garment's own picture
  EXPECT_GT(sel->ModelThumbs()[3]->Width(), 4);  // "nopreview.jpg"
  EXPECT_EQ(sel->CreatePreviewTexture({})->Width(), 4);
  EXPECT_EQ(sel->CreatePreviewTexture({1, 2, 3})->Width(), 4);  // undecodable bytes
}

TEST(ModelSelector, NextAndPreviousWrapAround) {
  SelectorScene s;
  ModelSelector* sel = s.AddSelector(s.Object("Selector"), kMissing);
  sel->SetActiveSelector(true);
  std::vector<int> seen;
  for (int i = 0; i < 4; ++i) {
    sel->SelectNextModel();
    seen.push_back(sel->Selected());
  }
  // Activation selects 0, so four steps give 1, 2, then 3 wrapped to 0, then 1.
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 0, 1}));
  seen.clear();
  for (int i = 0; i < 3; ++i) {
    sel->SelectPrevModel();
    seen.push_back(sel->Selected());
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 2, 1}));
  // PrevSelected follows the selection once it is handled; it is not the index before the last
  // step, which was 2.
  EXPECT_EQ(sel->PrevSelected(), 1);
  for (int i : {-1, 3, 99}) {
    sel->OnDressingItemSelected(i);  // out of range: ignored
    EXPECT_EQ(sel->Selected(), 1);
  }
}

TEST(ModelSelector, SelectionLoadsAndFitsABuiltInGarment) {
  SelectorScene s;
  SceneObject* parent = s.Object("ModelParent");
  ModelSelector* sel = s.AddSelector(s.Object("Selector"), "Clothing");
  sel->modelParent = &parent->GetTransform();
  sel->horizontalOffset = 0.25f;
  sel->SetActiveSelector(true);
  // The selection is already 0 at this point, but without a user it stays a number and no model is
  // loaded.
  s.scene.Step(0.1);
  EXPECT_EQ(sel->GetSelectedModel(), nullptr);  // no user yet

  s.Frame({MakeUserBody(1, {0, 1, 2})});  // the selected model loads once a user is there
  SceneObject* first = sel->GetSelectedModel();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Name(), "Model0000");
  EXPECT_EQ(first->GetTransform().Parent(), &parent->GetTransform());
  auto* controller = first->GetComponent<AvatarController>();
  auto* scaler = first->GetComponent<AvatarScaler>();
  ASSERT_NE(controller, nullptr);
  ASSERT_NE(scaler, nullptr);
  EXPECT_TRUE(first->GetComponent<HumanoidRig>()->IsHuman());
  // The garment is set up to mirror the user in both the controller and the scaler. If just one of
  // them mirrored, the user's limb lengths would go to the opposite arms and legs.
  EXPECT_TRUE(controller->mirroredMovement);
  EXPECT_TRUE(controller->verticalMovement);
  EXPECT_EQ(controller->smoothFactor, 0.0f);
  EXPECT_EQ(controller->horizontalOffset, 0.25f);
  EXPECT_EQ(controller->fieldParent, &parent->GetTransform());
  EXPECT_TRUE(scaler->mirroredAvatar);

  sel->OnDressingItemSelected(0);  // already loaded: nothing happens
  EXPECT_EQ(sel->GetSelectedModel(), first);

  sel->SelectPrevModel();  // from 0 to the last
  ASSERT_NE(sel->GetSelectedModel(), nullptr);
  EXPECT_EQ(sel->GetSelectedModel()->Name(), "Model0002");
  // The old garment goes as soon as the next is chosen. Its flag can still be read because
  // destroyed objects are freed in a later step.
  EXPECT_TRUE(first->IsDestroyed());
  sel->SelectNextModel();  // from the last back to 0
  EXPECT_EQ(sel->GetSelectedModel()->Name(), "Model0000");

  // keepSelectedModel is true by default, so it is switched off for the deactivation to let go of
  // the model.
  sel->keepSelectedModel = false;
  sel->SetActiveSelector(false);
  EXPECT_EQ(sel->GetSelectedModel(), nullptr);
  EXPECT_EQ(sel->PrevSelected(), -1);
}

// The garment is measured as loaded (before the user's pose reaches it) and drawn scaled in
// the frame it loads: a bent user 1.2 x as tall in the torso gives the same model measure and
// 1.2 x the scale of a straight user of the model's height.
TEST(ModelSelector, LoadedGarmentIsMeasuredUnposedAndDrawnScaled) {
  // Indexed by the bool: 0 is the straight user, 1 the bent one.
  float height[2] = {}, scaleY[2] = {};
  for (const bool bent : {false, true}) {
    SCOPED_TRACE(bent ? "bent user, torso 1.2" : "straight user");
    SelectorScene s;
    ModelSelector* sel = s.AddSelector(s.Object("Selector"), "Clothing");
    sel->SetActiveSelector(true);
    auto body = MakeUserBody(1, {0, 1, 2}, bent ? 1.2f : 1.0f);
    // Spine joints turned by 40 degrees would bring the garment's shoulders nearer to its hips.
    // Measured after posing, the model would seem shorter and be scaled up too much.
    if (bent) {
      for (testing::J joint : {testing::J::SpineNaval, testing::J::SpineChest}) {
        testing::SetJointRotation(body, joint, Quaternion::Euler(40, 0, 0), Quaternion::Euler(40, 0, 0));
      }
    }
    // One frame has to load, measure and scale the garment; a second frame would hide a garment
    // first drawn at the wrong size.
    s.Frame({body});
    SceneObject* model = sel->GetSelectedModel();
    ASSERT_NE(model, nullptr);
    auto* scaler = model->GetComponent<AvatarScaler>();
    ASSERT_TRUE(scaler->IsMeasured());
    EXPECT_EQ(scaler->GetCurrentUserId(), 1u);
    height[bent] = scaler->modelBodyHeight;
    scaleY[bent] = model->GetTransform().LocalScale().y;
  }
  // Without this, two heights of 0 would satisfy the comparison below.
  EXPECT_GT(height[0], 0.0f);
  EXPECT_NEAR(height[1], height[0], 1e-5f);
  // Comparing the two scales lets the garment's own size cancel out, leaving the torso ratio of
  // 1.2.
  EXPECT_NEAR(scaleY[1], 1.2f * scaleY[0], 1e-4f);
}

// The loaded model and the menu items destroyed by someone else (and freed) are never touched
// again (the address sanitizer would see it); the selection loads again for the user.
TEST(ModelSelector, ObjectsDestroyedElsewhereAreLetGo) {
  SelectorScene s;
  Engine& e = s.scene.engine;
  SceneObject* menu = s.Object("Menu");
  menu->AddComponent<RectTransform>();
  // The selector looks for its item container by this path below the menu, so the object names
  // matter.
  e.CreateObject("Content", e.CreateObject("Viewport", e.CreateObject("Scroll View", menu)));
  SceneObject* item = s.Object("ItemTemplate");
  item->SetActive(false);
  ModelSelector* sel = s.AddSelector(s.Object("Selector"), "Clothing");
  sel->dressingMenu = menu->GetComponent<RectTransform>();
  sel->dressingItemTemplate = item;
  sel->SetActiveSelector(true);
  s.Frame({MakeUserBody(1, {0, 1, 2})});
  SceneObject* first = sel->GetSelectedModel();
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(sel->DressingPanels().size(), 3u);
  // Items of the inactive template are shown, in the container.
  for (SceneObject* panel : sel->DressingPanels()) {
    EXPECT_TRUE(panel->ActiveInHierarchy());
    EXPECT_EQ(panel->Parent(), e.Find("Menu/Scroll View/Viewport/Content"));
  }

  // Destroy marks the objects and a later step frees them. In between they must not be handed out
  // any more, which is why the getters already answer null and 2 items here.
  e.Destroy(first);
  e.Destroy(sel->DressingPanels()[0]);
  EXPECT_EQ(sel->GetSelectedModel(), nullptr);
  EXPECT_EQ(sel->DressingPanels().size(), 2u);
  s.Frame({MakeUserBody(1, {0, 1, 2})});  // frees them; the selector notices and reloads
  SceneObject* reloaded = sel->GetSelectedModel();
  ASSERT_NE(reloaded, nullptr);
  EXPECT_EQ(reloaded->Name(), "Model0000");

  e.Destroy(reloaded);
  s.Frame({});  // freed when the user has gone: nothing reloads
  EXPECT_EQ(sel->GetSelectedModel(), nullptr);
  // Choosing another index loads its model even with no user present, while reloading the same one
  // waits for a user.
  sel->SelectNextModel();
  ASSERT_NE(sel->GetSelectedModel(), nullptr);
  EXPECT_EQ(sel->GetSelectedModel()->Name(), "Model0001");
  e.Destroy(sel->GetSelectedModel());
  s.scene.Step(0.1);
  // The freed Model0001 is still the selector's last choice, and changing to index 0 must not
  // destroy it a second time.
  sel->SelectPrevModel();
  EXPECT_EQ(sel->GetSelectedModel()->Name(), "Model0000");
  e.Destroy(sel->GetSelectedModel());
  s.scene.Step(0.1);
  sel->UpdateDressingMenu();  // destroys its items, not the freed one
  sel->keepSelectedModel = false;
  sel->SetActiveSelector(false);
  EXPECT_EQ(sel->DressingPanels().size(), 3u);
  EXPECT_EQ(sel->GetSelectedModel(), nullptr);
}

TEST(ModelSelector, SettingChangesReachTheModelPastAThreshold) {
  SelectorScene s;
  ModelSelector* sel = s.AddSelector(s.Object("Selector"), "Clothing");
  s.scene.Step(0.1);
  sel->SetActiveSelector(true);
  // Index 1 differs from the 0 selected by activation, so the model loads at once without a user.
  sel->OnDressingItemSelected(1);
  ASSERT_NE(sel->GetSelectedModel(), nullptr);
  auto* scaler = sel->GetSelectedModel()->GetComponent<AvatarScaler>();
  auto* controller = sel->GetSelectedModel()->GetComponent<AvatarController>();
  sel->bodyWidthFactor += 0.0005f;
  s.scene.Step(0.1);
  EXPECT_EQ(scaler->bodyWidthFactor, 1.0f);
  // The first change of 0.0005 was below the threshold and held back. This one passes it, and the
  // whole value goes over with the held-back part included: 1 + 0.0005 + 0.002 = 1.0025.
  sel->bodyWidthFactor += 0.002f;
  s.scene.Step(0.1);
  EXPECT_FLOAT_EQ(scaler->bodyWidthFactor, 1.0025f);
  sel->applyMuscleLimits = true;
  s.scene.Step(0.1);
  EXPECT_TRUE(controller->applyMuscleLimits);
}

TEST(ModelSelector, MenuPanelGetsTitleAndSelectableItems) {
  SelectorScene s;
  Engine& e = s.scene.engine;
  SceneObject* menu = s.Object("Menu");
  menu->AddComponent<RectTransform>();
  auto* title = e.CreateObject("Text", e.CreateObject("Header", menu))->AddComponent<TextLabel>();
  SceneObject* content =
      e.CreateObject("Content", e.CreateObject("Viewport", e.CreateObject("Scroll View", menu)));
  // Stands for an item of an earlier menu. Since destroyed objects are freed later, the count of 3
  // below can hold right after activation just because this child is detached as well.
  e.CreateObject("Stale", content);
  SceneObject* item = s.Object("ItemTemplate");
  item->AddComponent<Button>();
  e.CreateObject("DressingImagePanel", item)->AddComponent<RawImage>();
  item->SetActive(false);

  ModelSelector* sel = s.AddSelector(s.Object("Selector"), kMissing);
  sel->dressingMenu = menu->GetComponent<RectTransform>();
  sel->dressingItemTemplate = item;
  sel->SetActiveSelector(false);
  EXPECT_FALSE(menu->ActiveSelf());
  sel->SetActiveSelector(true);
  EXPECT_TRUE(menu->ActiveSelf());
  EXPECT_EQ(title->GetText(), kMissing);
  ASSERT_EQ(sel->DressingPanels().size(), 3u);
  EXPECT_EQ(content->GetTransform().ChildCount(), 3);  // the stale child was detached
  for (int i = 0; i < 3; ++i) {
    SceneObject* panel = sel->DressingPanels()[i];
    EXPECT_EQ(panel->GetTransform().Parent(), &content->GetTransform());
    EXPECT_EQ(panel->Find("DressingImagePanel")->GetComponent<RawImage>()->texture, sel->ModelThumbs()[i].get());
  }
  // onSelect is invoked directly, so the test needs no pointer input. Each item's handler carries
  // its own index, here 2.
  sel->DressingPanels()[2]->GetComponent<Button>()->onSelect.Invoke();
  EXPECT_EQ(sel->Selected(), 2);
  EXPECT_EQ(sel->PrevSelected(), 2);

  // An item outliving its selector keeps its preview and no longer calls the selector.
  SceneObject* kept = sel->DressingPanels()[1];
  // A bare pointer is enough after the selector is gone because the kept item holds the texture
  // too; if it did not, reading the width would touch freed memory.
  const Texture* preview = sel->ModelThumbs()[1].get();
  e.Destroy(sel->GetSceneObject());
  s.scene.Step(0.1);
  EXPECT_EQ(kept->Find("DressingImagePanel")->GetComponent<RawImage>()->texture->Width(), preview->Width());
  // The callback is still on the button, so it has to notice that its selector is gone; the test
  // passes if nothing freed is touched.
  kept->GetComponent<Button>()->onSelect.Invoke();
}

struct CategoryScene : SelectorScene {
  CategoryScene(int selectors, bool swipe = true, bool raise = true) {
    object = Object("Selectors");
    // Inactive while it is put together, so the category selector wakes with its model selectors,
    // its switches and its text label in place.
    object->SetActive(false);
    for (int i = 0; i < selectors; ++i) AddSelector(object, kMissing + std::to_string(i));
    category = object->AddComponent<CategorySelector>();
    category->swipeToChangeModel = swipe;
    category->raiseHandToChangeCategory = raise;
    category->infoText = object->AddComponent<TextLabel>();
    object->SetActive(true);
    // The step lets the components start, so with at least one selector the list is filled and
    // index 0 is active when a test begins.
    scene.Step(0.1);
  }
  std::string Text() const { return category->infoText->GetText(); }

  SceneObject* object = nullptr;
  CategorySelector* category = nullptr;
};

TEST(CategorySelector, HintTextsWhenAUserArrives) {
  struct Case {
    int selectors;
    bool swipe, raise;
    const char* text;
  };
  // The two hints are joined as they are, so the category part brings its own leading space, seen
  // alone in the third row. It needs at least two selectors; with none there is no hint at all.
  for (const Case& c : {Case{2, true, true, "Swipe left or right to change clothing. Raise hand to change category."},
                        Case{1, true, true, "Swipe left or right to change clothing."},
                        Case{2, false, true, " Raise hand to change category."},
                        Case{2, true, false, "Swipe left or right to change clothing."},
                        Case{0, true, true, ""}}) {
    SCOPED_TRACE(c.text);
    CategoryScene s(c.selectors, c.swipe, c.raise);
    s.Frame({MakeUserBody(1, {0, 1, 2})});
    EXPECT_EQ(s.Text(), c.text);
  }
}

TEST(CategorySelector, NextAndPreviousCategoryWrapAndActivateOneSelector) {
  CategoryScene s(3);
  const auto& all = s.category->ModelSelectors();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(s.category->CurrentSelectorIndex(), 0);
  std::vector<int> seen;
  for (int i = 0; i < 3; ++i) {
    s.category->ActivateNextModelSelector();
    seen.push_back(s.category->CurrentSelectorIndex());
  }
  s.category->ActivatePrevModelSelector();
  seen.push_back(s.category->CurrentSelectorIndex());
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 0, 2}));
  // One selector may be active at a time, so those passed on the way must have been switched off
  // again.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(all[i]->IsActiveSelector(), i == 2);
  EXPECT_EQ(s.category->GetActiveModelSelector(), all[2]);
}

TEST(CategorySelector, RefreshFiltersAndResetsTheIndex) {
  CategoryScene s(3);
  auto selectors = s.object->GetComponents<ModelSelector>();
  selectors[0]->modelGender = Gender::Female;
  selectors[1]->modelGender = Gender::Male;
  selectors[2]->minimumAge = 18;
  // Index 2 would lie outside the one-entry list made next, which is why the refresh has to reset
  // it.
  s.category->ActivateNextModelSelector();
  s.category->ActivateNextModelSelector();
  ASSERT_EQ(s.category->CurrentSelectorIndex(), 2);

  // The first selector is Female, and the third, still Unisex, starts at 18, above the age of 10,
  // so the second is left. False asks for no activation, hence index -1 and no active selector.
  s.category->RefreshModelSelectorsList(Gender::Male, 10, false);
  EXPECT_EQ(s.category->ModelSelectors(), (std::vector<ModelSelector*>{selectors[1]}));
  EXPECT_EQ(s.category->CurrentSelectorIndex(), -1);
  EXPECT_EQ(s.category->GetActiveModelSelector(), nullptr);
  for (ModelSelector* m : selectors) EXPECT_FALSE(m->IsActiveSelector());
  // Going back from -1 wraps to the last entry, here index 0.
  s.category->ActivatePrevModelSelector();  // bounded in the shorter list
  EXPECT_EQ(s.category->GetActiveModelSelector(), selectors[1]);

  // The age of 30 is past the minimum of 18, and a Unisex selector fits either gender, so two
  // remain; true activates the first of them.
  s.category->RefreshModelSelectorsList(Gender::Female, 30, true);
  EXPECT_EQ(s.category->ModelSelectors(), (std::vector<ModelSelector*>{selectors[0], selectors[2]}));
  EXPECT_EQ(s.category->CurrentSelectorIndex(), 0);
  EXPECT_TRUE(selectors[0]->IsActiveSelector());
}

TEST(CategorySelector, GesturesForItsUserChangeGarmentAndCategory) {
  CategoryScene s(2);
  s.Frame({MakeUserBody(1, {0, 1, 2})});
  EXPECT_EQ(s.manager->gestureManager->GetGesturesList(1),
            (std::vector<G>{G::RaiseRightHand, G::RaiseLeftHand, G::SwipeLeft, G::SwipeRight}));
  ModelSelector* first = s.category->GetActiveModelSelector();
  // For garments, swipe left is next and swipe right is previous; for categories, raising the
  // right hand is next and the left previous.
  EXPECT_TRUE(s.category->GestureCompleted(1, 0, G::SwipeLeft, 0, {}));
  EXPECT_EQ(first->Selected(), 1);
  EXPECT_TRUE(s.category->GestureCompleted(1, 0, G::SwipeRight, 0, {}));
  EXPECT_EQ(first->Selected(), 0);
  EXPECT_TRUE(s.category->GestureCompleted(1, 0, G::RaiseRightHand, 0, {}));
  EXPECT_EQ(s.category->CurrentSelectorIndex(), 1);
  EXPECT_TRUE(s.category->GestureCompleted(1, 0, G::RaiseLeftHand, 0, {}));
  EXPECT_EQ(s.category->CurrentSelectorIndex(), 0);
  // User 2 is not the one this selector serves, so the call answers false and the category stays.
  EXPECT_FALSE(s.category->GestureCompleted(2, 1, G::RaiseRightHand, 0, {}));
  EXPECT_EQ(s.category->CurrentSelectorIndex(), 0);
  EXPECT_TRUE(s.category->GestureCancelled(1, 0, G::SwipeLeft, 0));
  EXPECT_FALSE(s.category->GestureCancelled(2, 1, G::SwipeLeft, 0));
}

TEST(CategorySelector, SelectorDestroyedElsewhereIsDropped) {
  CategoryScene s(3);
  // A copy, because the selector's own list shrinks below. The pointers to destroyed selectors are
  // afterwards just held, not followed.
  const std::vector<ModelSelector*> all = s.category->ModelSelectors();
  s.category->ActivateNextModelSelector();
  ASSERT_EQ(s.category->GetActiveModelSelector(), all[1]);
  s.scene.engine.Destroy(all[1]);  // the current one
  s.scene.engine.Destroy(all[2]);
  s.scene.Step(0.1);
  EXPECT_EQ(s.category->ModelSelectors(), (std::vector<ModelSelector*>{all[0]}));
  // No neighbour takes over for the destroyed current selector; there is no active one until a
  // category is chosen again.
  EXPECT_EQ(s.category->GetActiveModelSelector(), nullptr);
  s.category->ActivatePrevModelSelector();
  EXPECT_EQ(s.category->GetActiveModelSelector(), all[0]);
  EXPECT_EQ(s.category->CurrentSelectorIndex(), 0);
  s.Frame({MakeUserBody(1, {0, 1, 2})});
  EXPECT_EQ(s.Text(), "Swipe left or right to change clothing.");  // one category left
  s.Frame({});  // the user leaves: only the living selector is asked to drop its model
}

TEST(CategorySelector, UserLeavingDestroysLoadedModels) {
  CategoryScene s(1);
  ModelSelector* sel = s.category->GetActiveModelSelector();
  // The category is changed after the first activation, so SetActiveSelector(true) is called again
  // to make the names and selection for it.
  sel->modelCategory = "Clothing";
  sel->SetActiveSelector(true);
  s.Frame({MakeUserBody(1, {0, 1, 2})});
  ASSERT_NE(sel->GetSelectedModel(), nullptr);
  s.manager->playerCalibrationPose = G::Tpose;  // asked of the next user
  s.Frame({});
  // The model goes although the test leaves keepSelectedModel at its default of true; that setting
  // does not hold a garment for a user who has left.
  EXPECT_EQ(sel->GetSelectedModel(), nullptr);
  EXPECT_EQ(s.Text(), "Please stand in T-pose for calibration.");
}

}  // namespace
}  // namespace orvane
