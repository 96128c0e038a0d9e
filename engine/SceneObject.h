#pragma once
// A named node of the scene: active flag, transform, child objects (owned) and
// components (owned). Objects are made by Engine::CreateObject or Engine::Instantiate
// and live until destroyed (Engine::Destroy, at the end of the frame), a screen switch
// or the end of the engine.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/Component.h"
#include "engine/Transform.h"

namespace orvane {

class Engine;

class SceneObject {
 public:
  SceneObject(const SceneObject&) = delete;
  SceneObject& operator=(const SceneObject&) = delete;
  ~SceneObject();

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  Engine& GetEngine() const { return *engine_; }
  Transform& GetTransform() { return transform_; }
  const Transform& GetTransform() const { return transform_; }

  bool ActiveSelf() const { return active_; }
  bool ActiveInHierarchy() const;
  // Activating awakes the components below that were never awoken.
  void SetActive(bool active);
  // True once Destroy was called for this object or one of its parents.
  bool IsDestroyed() const;
  // Expires when the object is freed (see ObjectRef).
  std::weak_ptr<const void> Lifetime() const { return life_; }

  // Objects marked (or below a marked object) survive screen switches.
  void SetSurvivesScreenSwitch(bool survives) { survivesScreenSwitch_ = survives; }
  bool SurvivesScreenSwitch() const { return survivesScreenSwitch_; }

  // Hierarchy.
  SceneObject* Parent() const { return parent_; }
  // nullptr makes it a root object. False when the parent is this object or below it.
  bool SetParent(SceneObject* parent, bool keepWorldPlacement = true);
  int ChildCount() const { return static_cast<int>(children_.size()); }
  SceneObject* GetChild(int index) const;
  // Makes every child a root object, keeping its world placement.
  void DetachChildren();
  // A descendant by a path of child names, "Header/Text"; the first match at each level
  // wins; inactive children are found too, destroyed ones are not.
  SceneObject* Find(std::string_view path) const;
  bool IsChildOf(const SceneObject& ancestor) const;  // true for itself too

  // Components.
  template <typename T, typename... A>
  T* AddComponent(A&&... args) {
    return AddComponent(std::make_unique<T>(std::forward<A>(args)...));
  }
  template <typename T>
  T* AddComponent(std::unique_ptr<T> component) {
    T* raw = component.get();
    Attach(std::unique_ptr<Component>(component.release()), true);
    return raw;
  }
  template <typename T>
  T* GetComponent() const {
    for (const auto& c : components_) {
      if (c->destroyRequested_) continue;
      if (auto* t = dynamic_cast<T*>(c.get())) return t;
    }
    return nullptr;
  }
  template <typename T>
  std::vector<T*> GetComponents() const {
    std::vector<T*> out;
    for (const auto& c : components_) {
      if (c->destroyRequested_) continue;
      if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    }
    return out;
  }
  // This object first, then its descendants depth first.
  template <typename T>
  T* GetComponentInChildren(bool includeInactive = false) const {
    if (!includeInactive && !ActiveInHierarchy()) return nullptr;
    if (auto* t = GetComponent<T>()) return t;
    for (const auto& child : children_) {
      if (child->destroyRequested_) continue;
      if (auto* t = child->GetComponentInChildren<T>(includeInactive)) return t;
    }
    return nullptr;
  }
  template <typename T>
  std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
    std::vector<T*> out;
    CollectInChildren(out, includeInactive);
    return out;
  }
  // The first component of that type on this object or its parents.
  template <typename T>
  T* GetComponentInParent() const {
    for (const SceneObject* o = this; o; o = o->parent_) {
      if (auto* t = o->GetComponent<T>()) return t;
    }
    return nullptr;
  }
  int ComponentCount() const { return static_cast<int>(components_.size()); }

 private:
  friend class Engine;
  friend class Transform;

  SceneObject(Engine& engine, std::string name);

  void Attach(std::unique_ptr<Component> component, bool awake);
  void AwakeSubtree();
  template <typename T>
  void CollectInChildren(std::vector<T*>& out, bool includeInactive) const {
    if (!includeInactive && !ActiveInHierarchy()) return;
    for (auto* t : GetComponents<T>()) out.push_back(t);
    for (const auto& child : children_) {
      if (!child->destroyRequested_) child->CollectInChildren(out, includeInactive);
    }
  }

  Engine* engine_;
  std::string name_;
  Transform transform_;
  SceneObject* parent_ = nullptr;
  std::vector<std::unique_ptr<SceneObject>> children_;
  std::vector<std::unique_ptr<Component>> components_;
  bool active_ = true;
  bool survivesScreenSwitch_ = false;
  bool destroyRequested_ = false;
  // Last member: released first when the object is freed.
  std::shared_ptr<const char> life_ = std::make_shared<const char>('\0');
};

// Maps the objects and components of a template hierarchy to their copies; given to
// Component::RemapReferences after Instantiate.
class ReferenceMap {
 public:
  // The copy of `p` when `p` lies in the copied hierarchy, else `p` itself.
  template <typename T>
  T* Remap(T* p) const {
    if (!p) return p;
    if constexpr (std::is_base_of_v<Component, T>) {
      auto it = map_.find(static_cast<const void*>(static_cast<const Component*>(p)));
      return it == map_.end() ? p : static_cast<T*>(static_cast<Component*>(it->second));
    } else {
      static_assert(std::is_same_v<std::remove_cv_t<T>, SceneObject> || std::is_same_v<std::remove_cv_t<T>, Transform>,
                    "only scene objects, transforms and components can be remapped");
      auto it = map_.find(static_cast<const void*>(p));
      return it == map_.end() ? p : static_cast<T*>(it->second);
    }
  }
  template <typename T>
  void RemapInPlace(T*& p) const {
    p = Remap(p);
  }

 private:
  friend class Engine;
  void Add(const SceneObject& from, SceneObject& to);
  void Add(const Component& from, Component& to) {
    map_[static_cast<const void*>(&from)] = static_cast<void*>(&to);
  }
  std::unordered_map<const void*, void*> map_;
};

template <typename T>
T* Component::GetComponent() const {
  return object_ ? object_->GetComponent<T>() : nullptr;
}

template <typename T>
T* Component::AddComponent() {
  return object_ ? object_->AddComponent<T>() : nullptr;
}

}  // namespace orvane
