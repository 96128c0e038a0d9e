/*
 * Maintains the object tree and decides when components are awoken. Active and destroyed states
 * are not cached: each query walks up the parents, so a change on a parent shows below it at once.
 * Activating, reparenting and attaching a component can each lead to Engine::CallAwake, provided
 * the object is active in the hierarchy and not destroyed.
 */
#include "engine/SceneObject.h"

#include "engine/Engine.h"

namespace orvane {

SceneObject::SceneObject(Engine& engine, std::string name)
    : engine_(&engine), name_(std::move(name)), transform_(*this) {}

SceneObject::~SceneObject() = default;

bool SceneObject::ActiveInHierarchy() const {
  for (const SceneObject* o = this; o; o = o->parent_) {
    if (!o->active_) return false;
  }
  return true;
}

bool SceneObject::IsDestroyed() const {
  for (const SceneObject* o = this; o; o = o->parent_) {
    if (o->destroyRequested_) return true;
  }
  return false;
}

void SceneObject::SetActive(bool active) {
  const bool wasActive = ActiveInHierarchy();
  active_ = active;
  // Activating an object below an inactive parent awakes nothing yet; activating that parent later
  // reaches it through the subtree walk.
  if (!wasActive && ActiveInHierarchy()) AwakeSubtree();
}

// Handles this object's components before its children. Indexes with the size reread on each pass
// survive a vector that grows during Awake, where iterators would be invalidated.
void SceneObject::AwakeSubtree() {
  // Awake may add components, move children or deactivate: re-check at every step.
  for (std::size_t i = 0; i < components_.size(); ++i) {
    if (!ActiveInHierarchy() || IsDestroyed()) return;
    Component* c = components_[i].get();
    if (!c->awoken_ && !c->destroyRequested_) engine_->CallAwake(c);
  }
  for (std::size_t i = 0; i < children_.size(); ++i) {
    if (!ActiveInHierarchy() || IsDestroyed()) return;
    SceneObject* child = children_[i].get();
    if (child->active_) child->AwakeSubtree();
  }
}

bool SceneObject::SetParent(SceneObject* parent, bool keepWorldPlacement) {
  if (parent == parent_) return true;
  // A parent at or below this object would close a cycle, and the upward walks would never end.
  if (parent && (parent->IsChildOf(*this) || parent->engine_ != engine_)) return false;
  // Read before the move, while the old parent still determines the placement.
  const Vector3 position = transform_.Position();
  const Quaternion rotation = transform_.Rotation();
  const Vector3 scale = transform_.LossyScale();
  engine_->Adopt(engine_->Detach(this), parent);
  if (keepWorldPlacement) {
    transform_.SetPosition(position);
    transform_.SetRotation(rotation);
    const Vector3 parentScale = parent ? parent->transform_.LossyScale() : Vector3::one;
    Vector3 local = transform_.LocalScale();
    for (int i = 0; i < 3; ++i) {
      // World scale 6 under a parent scale of 2 gives local scale 3. An axis with parent scale 0
      // keeps its local value, which avoids dividing by zero.
      if (parentScale[i] != 0.0f) local[i] = scale[i] / parentScale[i];
    }
    transform_.SetLocalScale(local);
  }
  if (ActiveInHierarchy() && !IsDestroyed()) AwakeSubtree();
  return true;
}

SceneObject* SceneObject::GetChild(int index) const {
  if (index < 0 || index >= ChildCount()) return nullptr;
  return children_[static_cast<std::size_t>(index)].get();
}

void SceneObject::DetachChildren() {
  while (!children_.empty()) children_.front()->SetParent(nullptr, true);
}

SceneObject* SceneObject::Find(std::string_view path) const {
  const SceneObject* current = this;
  bool any = false;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const std::string_view name = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    // Empty parts are skipped, so "/Header//Text" equals "Header/Text"; a path of slashes alone
    // names nothing and gives nullptr.
    if (name.empty()) continue;
    const SceneObject* next = nullptr;
    for (const auto& child : current->children_) {
      if (!child->destroyRequested_ && child->name_ == name) {
        next = child.get();
        // The choice is final: if this child lacks the rest of the path, a later sibling of the
        // same name is not tried.
        break;
      }
    }
    if (!next) return nullptr;
    current = next;
    any = true;
  }
  return any ? const_cast<SceneObject*>(current) : nullptr;
}

bool SceneObject::IsChildOf(const SceneObject& ancestor) const {
  for (const SceneObject* o = this; o; o = o->parent_) {
    if (o == &ancestor) return true;
  }
  return false;
}

void SceneObject::Attach(std::unique_ptr<Component> component, bool awake) {
  Component* raw = component.get();
  // The owner and the list entry are in place before Awake runs, so Awake can already find the
  // object's other components.
  raw->object_ = this;
  components_.push_back(std::move(component));
  engine_->Register(raw);
  if (awake && ActiveInHierarchy() && !IsDestroyed()) engine_->CallAwake(raw);
}

void ReferenceMap::Add(const SceneObject& from, SceneObject& to) {
  map_[static_cast<const void*>(&from)] = static_cast<void*>(&to);
  // The transform is a member with its own address, so it needs its own entry for Remap to resolve
  // Transform pointers.
  map_[static_cast<const void*>(&from.GetTransform())] = static_cast<void*>(&to.GetTransform());
}

}  // namespace orvane
