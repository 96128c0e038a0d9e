#pragma once
// The standard humanoid skeleton every built-in garment is made on: a 1.78 m figure in
// T-pose, feet at y = 0, facing +z, x to its right, every bone's rest rotation the identity.
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/rig/HumanBones.h"
#include "engine/rig/RigDefinition.h"
#include "math/Vector3.h"

namespace orvane {

class Engine;
class SceneObject;

struct SkeletonNode {
  std::string_view name;
  int parent;  // index into the node list; -1 = the model's root object
  Vector3 localPosition;
  std::optional<HumanBone> bone;
};

// Parents come before their children.
std::span<const SkeletonNode> StandardSkeletonNodes();
// Maps every humanoid bone to its node of the standard skeleton.
std::shared_ptr<const RigDefinition> StandardRigDefinition();

// A root object `name` holding the standard skeleton's nodes; with `withRig` it also carries
// a HumanoidRig bound to StandardRigDefinition().
SceneObject* BuildStandardSkeleton(Engine& engine, std::string name = "Model", SceneObject* parent = nullptr,
                                   bool withRig = true);

}  // namespace orvane
