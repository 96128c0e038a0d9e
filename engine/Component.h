#pragma once
// Base of everything attached to a scene object. The engine calls, in this order:
//   Awake       when the component is added to an active object, or when its object
//               first becomes active;
//   Start       once, before the component's first fixed step or frame tick;
//   FixedUpdate at every fixed step;
//   Update      every frame (the frame tick), components in creation order;
//   LateUpdate  every frame, after all frame ticks and tasks;
//   OnOverlay   every frame, when the immediate-mode overlay is drawn;
//   OnDestroy   when the component or its object is destroyed (only if it was awoken).
// Start and the per-frame callbacks run only while the component is enabled and its
// object is active in the hierarchy.
#include <memory>
#include <string>

#include "engine/Task.h"

namespace orvane {

class Engine;
class SceneObject;
class Transform;
class ReferenceMap;

class Component {
 public:
  Component() = default;
  virtual ~Component() = default;
  Component& operator=(const Component&) = delete;

  virtual void Awake() {}
  virtual void Start() {}
  virtual void FixedUpdate() {}
  virtual void Update() {}
  virtual void LateUpdate() {}
  virtual void OnOverlay() {}
  virtual void OnDestroy() {}

  // A new component with the same settings, for Instantiate. Derive from
  // Cloneable<T> to get it from the copy constructor.
  virtual std::unique_ptr<Component> Clone() const = 0;
  // Called on a copy made by Instantiate once the whole hierarchy is copied: references
  // into the template's hierarchy should be turned into references into the copy.
  virtual void RemapReferences(const ReferenceMap& map) { (void)map; }

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled) { enabled_ = enabled; }
  // Enabled, object active in the hierarchy, and not destroyed.
  bool IsActiveAndEnabled() const;
  bool IsDestroyed() const;
  // Expires when the component is freed (see ObjectRef); a copy has its own.
  std::weak_ptr<const void> Lifetime() const { return life_; }

  SceneObject* GetSceneObject() const { return object_; }
  Transform& GetTransform() const;
  Engine* GetEngine() const;
  const std::string& Name() const;  // the scene object's name

  template <typename T>
  T* GetComponent() const;
  template <typename T>
  T* AddComponent();

  // Starts a task owned by this component: it is cancelled when the component is destroyed.
  TaskHandle StartTask(Task task);
  void StopAllTasks();

 protected:
  // Copies the settings only; a copy is not attached to anything.
  Component(const Component& other) : enabled_(other.enabled_) {}

 private:
  friend class SceneObject;
  friend class Engine;

  SceneObject* object_ = nullptr;
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool destroyRequested_ = false;
  std::shared_ptr<const char> life_ = std::make_shared<const char>('\0');
};

// CRTP helper: Clone() through the copy constructor of Derived.
template <typename Derived, typename Base = Component>
class Cloneable : public Base {
 public:
  using Base::Base;
  std::unique_ptr<Component> Clone() const override {
    return std::make_unique<Derived>(static_cast<const Derived&>(*this));
  }
};

}  // namespace orvane
