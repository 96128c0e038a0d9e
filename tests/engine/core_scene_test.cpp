/*
 * Exercises the scene graph: lookup by path and type, copying of hierarchies, references to
 * destroyed objects, placement and screen switches. The tests build small hierarchies in an engine
 * of their own, act on them and compare pointers, transforms or the lines that Recorder components
 * write to a journal. Destroyed objects are freed at the end of a step, so tests that destroy
 * something step the engine before checking what is left. Screen loads likewise happen at once
 * between steps but wait for the end of a running one.
 */
#include <gtest/gtest.h>

#include "core_journal.h"
#include "engine/Log.h"
#include "engine/ObjectRef.h"

namespace orvane {
namespace {

using testing::Journal;
using testing::Recorder;
using Lines = std::vector<std::string>;

// Compares within a tolerance because world placement is computed through rotations and products,
// whose rounding would make an exact comparison fail.
void ExpectNear(const Vector3& a, const Vector3& b) {
  EXPECT_NEAR(a.x, b.x, 1e-5f);
  EXPECT_NEAR(a.y, b.y, 1e-5f);
  EXPECT_NEAR(a.z, b.z, 1e-5f);
}

// Holds settings and references: one into its own hierarchy, one outside it.
class Widget : public Cloneable<Widget> {
 public:
  int value = 0;
  std::vector<int> items;
  SceneObject* label = nullptr;
  Recorder* recorder = nullptr;
  SceneObject* outside = nullptr;
  int awakeCount = 0;
  void Awake() override { ++awakeCount; }
  // A copied component starts with the template's pointers. Passing each through the map redirects
  // those that lead into the copied hierarchy and leaves the one to an outside object as it is. A
  // new pointer field needs its own line here, or copies would keep pointing into the template.
  void RemapReferences(const ReferenceMap& map) override {
    map.RemapInPlace(label);
    map.RemapInPlace(recorder);
    map.RemapInPlace(outside);
  }
};

TEST(CoreScene, FindsChildrenByPath) {
  Engine engine;
  SceneObject* canvas = engine.CreateObject("Canvas");
  SceneObject* header = engine.CreateObject("Header", canvas);
  SceneObject* text = engine.CreateObject("Text", header);
  // A second object of the same name, directly under the canvas, shows that the lookup follows the
  // whole path and does not stop at the first matching name.
  engine.CreateObject("Text", canvas);
  header->SetActive(false);

  EXPECT_EQ(canvas->Find("Header/Text"), text);  // inactive objects are found too
  EXPECT_EQ(canvas->GetTransform().Find("Header/Text"), &text->GetTransform());
  EXPECT_EQ(engine.Find("Canvas/Header/Text"), text);
  EXPECT_EQ(engine.Find("Canvas"), canvas);
  EXPECT_EQ(canvas->Find("Header/Missing"), nullptr);
  // A path only leads downwards: the Text directly under the canvas has no child named Header.
  EXPECT_EQ(canvas->Find("Text/Header"), nullptr);
  EXPECT_EQ(canvas->Find(""), nullptr);
  EXPECT_EQ(engine.Find("Header"), nullptr);  // not a root
}

TEST(CoreScene, InstantiateMakesIndependentCopiesWithRemappedReferences) {
  Journal j;  // outlives the engine, whose end destroys the recorders
  Engine engine;
  SceneObject* outside = engine.CreateObject("Camera");
  SceneObject* tmpl = engine.CreateObject("Item");
  tmpl->GetTransform().SetLocalPosition({1, 2, 3});
  SceneObject* label = engine.CreateObject("Label", tmpl);
  Recorder* rec = label->AddComponent<Recorder>(&j, "T");
  Widget* w = tmpl->AddComponent<Widget>();
  w->value = 7;
  w->items = {1, 2};
  w->label = label;
  w->recorder = rec;
  w->outside = outside;
  w->SetEnabled(false);
  // Adding the component has already run Awake on it. Starting again from 0 means that the 1
  // expected in the copy comes from the copy's own Awake alone.
  w->awakeCount = 0;
  j.Clear();

  SceneObject* parent = engine.CreateObject("List");
  parent->GetTransform().SetPosition({10, 0, 0});
  SceneObject* copy = engine.Instantiate(*tmpl, parent);

  ASSERT_NE(copy, tmpl);
  EXPECT_EQ(copy->Name(), "Item");
  EXPECT_EQ(copy->Parent(), parent);
  ExpectNear(copy->GetTransform().LocalPosition(), {1, 2, 3});  // local placement kept under a parent
  Widget* cw = copy->GetComponent<Widget>();
  ASSERT_NE(cw, nullptr);
  ASSERT_NE(cw, w);
  EXPECT_EQ(cw->value, 7);
  EXPECT_EQ(cw->items, (std::vector<int>{1, 2}));
  EXPECT_FALSE(cw->Enabled());
  // Awake runs on the copy although its widget is disabled, and it does not run again on the
  // template.
  EXPECT_EQ(cw->awakeCount, 1);
  EXPECT_EQ(w->awakeCount, 0);
  // The journal was cleared after the setup, so this line comes from the copied label's recorder,
  // which has taken over the tag of the original.
  EXPECT_EQ(j.lines, (Lines{"T.Awake"}));
  SceneObject* copiedLabel = copy->Find("Label");
  ASSERT_NE(copiedLabel, nullptr);
  EXPECT_NE(copiedLabel, label);
  EXPECT_EQ(cw->label, copiedLabel);
  EXPECT_EQ(cw->recorder, copiedLabel->GetComponent<Recorder>());
  EXPECT_EQ(cw->outside, outside);

  // Changing the copy leaves the template alone.
  cw->value = 9;
  cw->items.push_back(3);
  copiedLabel->GetComponent<Recorder>()->SetTag("C");
  copiedLabel->SetName("Renamed");
  EXPECT_EQ(w->value, 7);
  EXPECT_EQ(w->items.size(), 2u);
  EXPECT_EQ(rec->Tag(), "T");
  EXPECT_EQ(label->Name(), "Label");

  // Destroying the template leaves the copy intact.
  Destroy(tmpl);
  engine.Step(0.0);
  // The argument widens the search to inactive objects. The copy's widget is still the only one
  // found, so the template's widget has left the scene.
  EXPECT_EQ(engine.FindObjectsOfType<Widget>(true), std::vector<Widget*>{cw});
  EXPECT_EQ(cw->label->GetComponent<Recorder>()->Tag(), "C");
}

// Run under the address sanitizer, the checks after the frames also show that a reference
// never reads its freed target.
TEST(CoreScene, ReferencesLetGoOfDestroyedObjectsAndComponents) {
  Engine engine;
  SceneObject* parent = engine.CreateObject("Parent");
  SceneObject* child = engine.CreateObject("Child", parent);
  ObjectRef<SceneObject> childRef = child;
  ObjectRef<Widget> onChild = child->AddComponent<Widget>();
  SceneObject* other = engine.CreateObject("Other");
  ObjectRef<SceneObject> otherRef = other;
  ObjectRef<Widget> onOther = other->AddComponent<Widget>();
  // This reference holds the widget of a copy, so destroying the original widget later must not
  // affect it.
  ObjectRef<Widget> onCopy = engine.Instantiate(*other)->GetComponent<Widget>();
  const ObjectRef<SceneObject> none;
  EXPECT_EQ(childRef.Get(), child);
  EXPECT_TRUE(onChild);
  EXPECT_FALSE(none);
  // A reference that never had a target is empty but not lost. Lost is kept for one whose target
  // has been destroyed.
  EXPECT_FALSE(none.Lost());

  engine.Destroy(parent);  // gone for the holders at once, freed at the end of the frame
  // Only the parent was passed to Destroy, yet the references to its child and to the child's
  // component must be empty before the next step.
  EXPECT_EQ(childRef.Get(), nullptr);
  EXPECT_EQ(onChild.Get(), nullptr);
  EXPECT_TRUE(childRef.Lost());
  engine.Step(0.02);
  EXPECT_EQ(childRef.Get(), nullptr);
  EXPECT_EQ(onChild.Get(), nullptr);

  engine.Destroy(onOther.Get());  // a component alone; its copy lives on
  engine.Step(0.02);
  EXPECT_TRUE(onOther.Lost());
  EXPECT_EQ(otherRef.Get(), other);
  ASSERT_TRUE(onCopy);
  EXPECT_NE(onCopy->GetSceneObject(), other);
}

TEST(CoreScene, InstantiatePlacesCopies) {
  Engine engine;
  SceneObject* tmpl = engine.CreateObject("Model");
  tmpl->GetTransform().SetPosition({1, 0, 0});
  tmpl->SetActive(false);
  SceneObject* a = engine.Instantiate(*tmpl);
  EXPECT_EQ(a->Parent(), nullptr);
  EXPECT_FALSE(a->ActiveSelf());  // the active flag is copied
  ExpectNear(a->GetTransform().Position(), {1, 0, 0});
  // The position and rotation given here replace the template's. Half a turn about the y axis
  // makes forward point back.
  SceneObject* b = engine.Instantiate(*tmpl, Vector3::zero, Quaternion::Euler(0, 180, 0));
  ExpectNear(b->GetTransform().Position(), Vector3::zero);
  ExpectNear(b->GetTransform().Forward(), Vector3::back);
}

TEST(CoreScene, InstantiateBelowItsOwnHierarchyCopiesTheTemplateOnce) {
  Engine engine;
  SceneObject* tmpl = engine.CreateObject("Item");
  SceneObject* slot = engine.CreateObject("Slot", engine.CreateObject("Body", tmpl));
  slot->GetTransform().SetLocalPosition({0, 1, 0});
  // The second pass works on the hierarchy that the first has changed. The first puts a copy below
  // the template, which then has two children, Body and that copy. The second copies both of them
  // into the slot.
  for (SceneObject* parent : {tmpl, slot}) {
    SCOPED_TRACE(parent->Name());
    const int before = parent->ChildCount();
    SceneObject* copy = engine.Instantiate(*tmpl, parent);
    EXPECT_EQ(copy->Parent(), parent);
    EXPECT_EQ(parent->ChildCount(), before + 1);
    // The copy holds the template as it was before the call, not the copy itself.
    SceneObject* copiedSlot = copy->Find("Body/Slot");
    ASSERT_NE(copiedSlot, nullptr);
    // In the second pass the slot already holds the new copy when this is checked, so its own
    // count is 1. The copied slot must have 0, as the slot had before the call.
    EXPECT_EQ(copiedSlot->ChildCount(), parent == slot ? 0 : slot->ChildCount());
    // In the first pass the template now has two children, but the copy was taken when it had only
    // Body, so 1 is expected. In the second pass both have two.
    EXPECT_EQ(copy->ChildCount(), parent == tmpl ? 1 : tmpl->ChildCount());
  }
}

TEST(CoreScene, WorldAndLocalPlacement) {
  Engine engine;
  SceneObject* parent = engine.CreateObject("parent");
  Transform& pt = parent->GetTransform();
  pt.SetPosition({1, 0, 0});
  pt.SetRotation(Quaternion::Euler(0, 90, 0));
  pt.SetLocalScale({2, 2, 2});
  SceneObject* child = engine.CreateObject("child", parent);
  Transform& ct = child->GetTransform();
  ct.SetLocalPosition({0, 0, 1});

  ExpectNear(ct.Position(), {3, 0, 0});  // forward turned to right, doubled, moved
  ExpectNear(ct.Forward(), Vector3::right);
  ExpectNear(ct.LossyScale(), {2, 2, 2});
  ExpectNear(ct.LocalToWorldMatrix().MultiplyPoint3x4(Vector3::zero), {3, 0, 0});

  ct.SetPosition({1, 4, 0});
  // Subtracting the parent's position leaves (0, 4, 0). Undoing the turn about y does not change
  // that, and dividing by the scale of 2 gives (0, 2, 0).
  ExpectNear(ct.LocalPosition(), {0, 2, 0});
  ExpectNear(ct.Position(), {1, 4, 0});
  ExpectNear(pt.InverseTransformPoint(pt.TransformPoint({0.5f, -1, 2})), {0.5f, -1, 2});

  ct.SetRotation(Quaternion::identity);
  ExpectNear(ct.Forward(), Vector3::forward);
  // No rotation in the world means a local turn of -90 degrees under a parent turned by 90, and
  // angles are reported from 0 upwards, hence 270.
  ExpectNear(ct.LocalEulerAngles(), {0, 270, 0});

  // Re-parenting with and without keeping the world placement.
  ASSERT_TRUE(child->SetParent(nullptr, true));
  ExpectNear(ct.Position(), {1, 4, 0});
  ExpectNear(ct.LocalScale(), {2, 2, 2});
  ASSERT_TRUE(child->SetParent(parent, false));
  // Without keeping the world placement the local values stay and the object moves. (1, 4, 0) is
  // doubled to (2, 8, 0), turned to (0, 8, -2) and moved to (1, 8, -2).
  ExpectNear(ct.LocalPosition(), {1, 4, 0});
  ExpectNear(ct.Position(), pt.TransformPoint({1, 4, 0}));
  EXPECT_FALSE(parent->SetParent(child));  // no cycles
  EXPECT_EQ(parent->Parent(), nullptr);
}

TEST(CoreScene, TypedLookup) {
  Journal j;  // outlives the engine, whose end destroys the recorders
  Engine engine;
  SceneObject* root = engine.CreateObject("root");
  SceneObject* hidden = engine.CreateObject("hidden", root);
  Recorder* r1 = root->AddComponent<Recorder>(&j, "1");
  Widget* w = root->AddComponent<Widget>();
  Recorder* r2 = hidden->AddComponent<Recorder>(&j, "2");
  hidden->SetActive(false);
  Recorder* r3 = engine.CreateObject("other")->AddComponent<Recorder>(&j, "3");

  EXPECT_EQ(root->GetComponent<Recorder>(), r1);
  EXPECT_EQ(root->GetComponent<Widget>(), w);
  EXPECT_EQ(w->GetComponent<Recorder>(), r1);
  // Asking for the base type matches components of different types, and the recorder was added
  // before the widget.
  EXPECT_EQ(root->GetComponent<Component>(), r1);
  // The search climbs from the inactive child to the root, which is where the widget sits.
  EXPECT_EQ(hidden->GetComponentInParent<Widget>(), w);
  // Objects that are inactive are left out unless the argument asks for them, so the recorder on
  // the hidden child appears only in the next check.
  EXPECT_EQ(root->GetComponentsInChildren<Recorder>(), std::vector<Recorder*>{r1});
  EXPECT_EQ(root->GetComponentsInChildren<Recorder>(true), (std::vector<Recorder*>{r1, r2}));
  EXPECT_EQ(engine.FindObjectsOfType<Recorder>(), (std::vector<Recorder*>{r1, r3}));
  EXPECT_EQ(engine.FindObjectsOfType<Recorder>(true), (std::vector<Recorder*>{r1, r2, r3}));
  EXPECT_EQ(engine.FindObjectOfType<Widget>(), w);
}

TEST(CoreScene, ScreenSwitchKeepsSurvivors) {
  Journal j;  // outlives the engine, whose end destroys the recorders
  Engine engine;
  SceneObject* manager = nullptr;
  SceneObject* keptChild = nullptr;
  engine.RegisterScreen(0, [&](Engine& e) {
    manager = e.CreateObject("Manager");
    manager->AddComponent<Recorder>(&j, "M");
    manager->SetSurvivesScreenSwitch(true);
    SceneObject* panel = e.CreateObject("Panel");
    panel->GetTransform().SetPosition({0, 1, 0});
    panel->AddComponent<Recorder>(&j, "P");
    keptChild = e.CreateObject("Kept", panel);
    keptChild->GetTransform().SetLocalPosition({2, 0, 0});
    // The mark sits on a child whose parent is not marked, so the switch has to take the child out
    // before it destroys the panel.
    keptChild->SetSurvivesScreenSwitch(true);
  });
  engine.RegisterScreen(1, [&](Engine& e) { e.CreateObject("Recorder")->AddComponent<Recorder>(&j, "R"); });

  ASSERT_TRUE(engine.LoadScreen(0));
  EXPECT_EQ(engine.CurrentScreen(), 0);
  engine.Step(0.01);
  j.Clear();
  ASSERT_TRUE(engine.LoadScreen(1));
  EXPECT_EQ(engine.CurrentScreen(), 1);
  // The old screen is destroyed and freed before the new one is built. The manager's recorder
  // writes nothing, because a survivor is neither destroyed nor woken again.
  EXPECT_EQ(j.lines, (Lines{"P.OnDestroy", "P.freed", "R.Awake"}));
  EXPECT_EQ(engine.Find("Manager"), manager);
  EXPECT_EQ(engine.Find("Panel"), nullptr);
  // A marked child of a destroyed object becomes a root where it stood.
  EXPECT_EQ(engine.Find("Kept"), keptChild);
  EXPECT_EQ(keptChild->Parent(), nullptr);
  // The panel stood at (0, 1, 0) and the child at (2, 0, 0) within it, so its world position is
  // their sum.
  ExpectNear(keptChild->GetTransform().Position(), {2, 1, 0});
  ASSERT_NE(engine.Find("Recorder"), nullptr);
}

TEST(CoreScene, ScreenSwitchDuringAFrameWaitsForItsEnd) {
  Journal j;  // outlives the engine, whose end destroys the recorders
  Engine engine;
  engine.RegisterScreen(0, [&](Engine& e) { e.CreateObject("A")->AddComponent<Recorder>(&j, "A"); });
  engine.RegisterScreen(1, [&](Engine& e) { e.CreateObject("B")->AddComponent<Recorder>(&j, "B"); });
  engine.LoadScreen(0);
  class Switcher : public Cloneable<Switcher> {
   public:
    void Update() override { GetEngine()->LoadScreen(1); }
  };
  engine.Find("A")->AddComponent<Switcher>();
  j.Clear();
  engine.Step(0.0);
  // The switch is requested in Update, yet A still gets the rest of its frame before it is
  // destroyed. B only wakes in this step; its Start and Update are left to a later one.
  EXPECT_EQ(j.lines, (Lines{"A.Start", "A.Update", "A.LateUpdate", "A.OnOverlay", "A.OnDestroy", "A.freed", "B.Awake"}));
  EXPECT_EQ(engine.CurrentScreen(), 1);
}

TEST(CoreScene, UnknownScreenIsAnError) {
  Engine engine;
  ScopedLogCapture log;
  engine.CreateObject("stays");
  // A failed load must leave the scene and the current screen as they were; -1 is the value before
  // a screen has been loaded.
  EXPECT_FALSE(engine.LoadScreen(4));
  EXPECT_TRUE(log.Contains("Screen 4 is not registered.", LogLevel::Error));
  EXPECT_NE(engine.Find("stays"), nullptr);
  EXPECT_EQ(engine.CurrentScreen(), -1);
}

}  // namespace
}  // namespace orvane
