/*
 * Checks which draws an engine keeps from its overlay pass, how the screen size is stored and what
 * detaching does to children. The Painter component forwards the engine's callbacks to functions
 * that a test can swap between steps, so one object can draw outside the pass, inside it or not at
 * all.
 */
#include <gtest/gtest.h>

#include <functional>

#include "engine/Engine.h"
#include "engine/graphics/Texture2D.h"

namespace orvane {
namespace {

class Painter : public Cloneable<Painter> {
 public:
  std::function<void()> onUpdate;
  std::function<void()> onOverlay;
  void Update() override {
    // Calling an empty std::function throws, so a callback that is unset or has been cleared must
    // be skipped.
    if (onUpdate) onUpdate();
  }
  void OnOverlay() override {
    if (onOverlay) onOverlay();
  }
};

TEST(CoreOverlay, KeepsTheDrawsOfTheLastOverlayPass) {
  Engine engine;
  engine.MakeCurrent();
  Texture2D image(4, 2);
  auto* painter = engine.CreateObject("P")->AddComponent<Painter>();
  painter->onUpdate = [&] { Overlay::DrawTexture({0, 0, 1, 1}, &image); };  // outside the pass
  painter->onOverlay = [&] {
    // Of the three draws requested in this step only this one is kept: the one in Update comes
    // outside the pass and the next has no texture. The negative width must come back unchanged.
    Overlay::DrawTexture({10, 20, -30, 40}, &image);
    Overlay::DrawTexture({1, 1, 1, 1}, nullptr);
    EXPECT_TRUE(Engine::Current()->InOverlay());
  };

  engine.Step(0.02);
  ASSERT_EQ(engine.OverlayDraws().size(), 1u);
  EXPECT_EQ(engine.OverlayDraws()[0].rect, (Rect{10, 20, -30, 40}));
  EXPECT_EQ(engine.OverlayDraws()[0].texture, &image);
  EXPECT_FALSE(engine.InOverlay());

  painter->onOverlay = nullptr;
  engine.Step(0.02);  // a pass that draws nothing clears the last one
  EXPECT_TRUE(engine.OverlayDraws().empty());
}

TEST(CoreOverlay, ScreenSize) {
  Engine engine;
  engine.MakeCurrent();
  EXPECT_EQ(Screen::Width(), 1920);
  EXPECT_EQ(Screen::Height(), 1080);
  // A negative side is stored as 0, while the valid side is taken as given.
  Screen::SetSize(800, -5);
  EXPECT_EQ(Screen::Width(), 800);
  EXPECT_EQ(Screen::Height(), 0);
}

TEST(CoreOverlay, DetachChildrenKeepsWorldPlacement) {
  Engine engine;
  SceneObject* parent = engine.CreateObject("parent");
  parent->GetTransform().SetPosition({1, 2, 3});
  parent->GetTransform().SetLocalScale({2, 2, 2});
  SceneObject* a = engine.CreateObject("a", parent);
  SceneObject* b = engine.CreateObject("b", parent);
  a->GetTransform().SetLocalPosition({1, 0, 0});

  parent->DetachChildren();
  EXPECT_EQ(parent->ChildCount(), 0);
  EXPECT_EQ(a->Parent(), nullptr);
  EXPECT_EQ(b->Parent(), nullptr);
  const Vector3 p = a->GetTransform().Position();
  // The parent's scale of 2 doubles the local offset of 1 and its position adds 1, giving 3. As a
  // root, the child takes over the inherited scale as its own.
  EXPECT_NEAR(p.x, 3.0f, 1e-5f);
  EXPECT_NEAR(p.y, 2.0f, 1e-5f);
  EXPECT_NEAR(a->GetTransform().LocalScale().x, 2.0f, 1e-5f);
}

}  // namespace
}  // namespace orvane
