/*
 * Describes the standard skeleton as a list of nodes with offsets from their parents, and derives
 * the rest from that list. StandardRigDefinition takes its node names from it and
 * BuildStandardSkeleton creates one object per node, so names and bones cannot drift apart. The
 * list and the definition are each built once, on first use, and then shared.
 */
#include "engine/rig/StandardSkeleton.h"

#include <deque>
#include <vector>

#include "engine/Engine.h"
#include "engine/rig/HumanoidRig.h"

namespace orvane {
namespace {

using B = HumanBone;

std::vector<SkeletonNode> Build() {
  std::vector<SkeletonNode> n;
  // Returns the new node's index for use as a parent, so a parent has to be added before its
  // children.
  auto add = [&n](std::string_view name, int parent, Vector3 p, std::optional<HumanBone> bone = std::nullopt) {
    n.push_back({name, parent, p, bone});
    return static_cast<int>(n.size()) - 1;
  };
  // Offsets add up along the chain: hips 0.95, spine 1.05, chest 1.22, neck 1.47, head 1.57 and
  // head_top 1.78.
  const int hips = add("hips", -1, {0, 0.95f, 0}, B::Hips);
  const int spine = add("spine", hips, {0, 0.10f, 0}, B::Spine);
  const int chest = add("chest", spine, {0, 0.17f, 0}, B::Chest);
  const int neck = add("neck", chest, {0, 0.25f, 0}, B::Neck);
  const int head = add("head", neck, {0, 0.10f, 0.01f}, B::Head);
  // No bone is given, so this node marks the end of the head and stays out of the rig definition.
  add("head_top", head, {0, 0.21f, 0});

  struct Side {
    const char* suffix;
    float s;  // -1 left, +1 right
    B shoulder, upper, lower, hand, upLeg, lowLeg, foot, firstFinger;
  };
  const Side sides[] = {
      {"L", -1, B::LeftShoulder, B::LeftUpperArm, B::LeftLowerArm, B::LeftHand, B::LeftUpperLeg, B::LeftLowerLeg,
       B::LeftFoot, B::LeftThumbProximal},
      {"R", 1, B::RightShoulder, B::RightUpperArm, B::RightLowerArm, B::RightHand, B::RightUpperLeg,
       B::RightLowerLeg, B::RightFoot, B::RightThumbProximal},
  };
  // The node names made here live as long as the table (a deque keeps them in place).
  static std::deque<std::string> names;
  // SkeletonNode keeps just a view of its name, so a name put together at run time needs storage
  // that outlives Build; literals such as "hips" do not.
  auto nm = [](std::string s) -> std::string_view {
    names.push_back(std::move(s));
    return names.back();
  };
  for (const Side& d : sides) {
    const std::string sfx = std::string("_") + d.suffix;
    // Multiplying x by s mirrors one set of offsets to both sides.
    const float s = d.s;
    const int shoulder = add(nm("shoulder" + sfx), chest, {s * 0.03f, 0.20f, 0}, d.shoulder);
    const int upper = add(nm("upper_arm" + sfx), shoulder, {s * 0.15f, 0, 0}, d.upper);
    const int lower = add(nm("forearm" + sfx), upper, {s * 0.28f, 0, 0}, d.lower);
    const int hand = add(nm("hand" + sfx), lower, {s * 0.25f, 0, 0}, d.hand);
    // Thumb, index, middle, ring, little: base offset from the hand and segment lengths.
    const char* fingers[] = {"thumb", "index", "middle", "ring", "little"};
    const Vector3 base[] = {{s * 0.025f, -0.01f, 0.035f},
                            {s * 0.09f, 0, 0.03f},
                            {s * 0.095f, 0, 0.01f},
                            {s * 0.09f, 0, -0.01f},
                            {s * 0.08f, 0, -0.03f}};
    // Distances from the first to the second joint and from the second to the third.
    const float seg[][2] = {{0.035f, 0.03f}, {0.04f, 0.025f}, {0.045f, 0.03f}, {0.04f, 0.025f}, {0.03f, 0.02f}};
    for (int f = 0; f < 5; ++f) {
      // Relies on the bone ids running thumb to little, three per finger: f = 2 starts 6 after the
      // thumb's first bone.
      const B first = static_cast<B>(static_cast<int>(d.firstFinger) + f * 3);
      const std::string stem = std::string(fingers[f]);
      int p = add(nm(stem + "_01" + sfx), hand, base[f], first);
      // The thumb points forward and outwards, the fingers along the arm.
      const Vector3 dir = f == 0 ? Vector3{s * 0.5f, 0, 0.85f} : Vector3{s, 0, 0};
      // p moves down the finger, so each joint hangs on the one before. The thumb's direction is
      // about 0.99 long, which makes its segments slightly shorter than listed.
      p = add(nm(stem + "_02" + sfx), p, dir * seg[f][0], static_cast<B>(static_cast<int>(first) + 1));
      p = add(nm(stem + "_03" + sfx), p, dir * seg[f][1], static_cast<B>(static_cast<int>(first) + 2));
      add(nm(stem + "_end" + sfx), p, dir * 0.02f);
    }
    // The leg goes down from the hips at 0.95: thigh 0.90, shin 0.48, foot 0.08, toe 0.02.
    const int upLeg = add(nm("thigh" + sfx), hips, {s * 0.09f, -0.05f, 0}, d.upLeg);
    const int lowLeg = add(nm("shin" + sfx), upLeg, {0, -0.42f, 0}, d.lowLeg);
    const int foot = add(nm("foot" + sfx), lowLeg, {0, -0.40f, -0.02f}, d.foot);
    add(nm("toe" + sfx), foot, {0, -0.06f, 0.14f});
  }
  return n;
}

}  // namespace

std::span<const SkeletonNode> StandardSkeletonNodes() {
  static const std::vector<SkeletonNode> nodes = Build();
  return nodes;
}

std::shared_ptr<const RigDefinition> StandardRigDefinition() {
  // Const because all rigs using the standard definition share this one object.
  static const std::shared_ptr<const RigDefinition> def = [] {
    auto d = std::make_shared<RigDefinition>();
    for (const SkeletonNode& n : StandardSkeletonNodes()) {
      if (n.bone) d->Map(*n.bone, std::string(n.name));
    }
    return d;
  }();
  return def;
}

SceneObject* BuildStandardSkeleton(Engine& engine, std::string name, SceneObject* parent, bool withRig) {
  SceneObject* root = engine.CreateObject(std::move(name), parent);
  std::vector<SceneObject*> made;
  for (const SkeletonNode& n : StandardSkeletonNodes()) {
    // made runs parallel to the node list; made[n.parent] exists already because parents come
    // first.
    SceneObject* o = engine.CreateObject(std::string(n.name), n.parent < 0 ? root : made[n.parent]);
    o->GetTransform().SetLocalPosition(n.localPosition);
    made.push_back(o);
  }
  // Added last, since the rig finds its bones by name below the root and would find none before
  // the nodes exist.
  if (withRig) root->AddComponent<HumanoidRig>(StandardRigDefinition());
  return root;
}

}  // namespace orvane
