/*
 * Answers for a component's state by asking its scene object, and forwards tasks to the engine
 * with the component as owner. While unattached it is inactive and has no engine.
 */
#include "engine/Component.h"

#include "engine/Engine.h"
#include "engine/SceneObject.h"

namespace orvane {

bool Component::IsActiveAndEnabled() const {
  return object_ && enabled_ && !IsDestroyed() && object_->ActiveInHierarchy();
}

bool Component::IsDestroyed() const { return destroyRequested_ || (object_ && object_->IsDestroyed()); }

// Requires an attached component; there is no fallback here as in Name.
Transform& Component::GetTransform() const { return object_->GetTransform(); }

Engine* Component::GetEngine() const { return object_ ? &object_->GetEngine() : nullptr; }

const std::string& Component::Name() const {
  static const std::string none;
  return object_ ? object_->Name() : none;
}

TaskHandle Component::StartTask(Task task) {
  Engine* e = GetEngine();
  // Without an engine the task is not started.
  return e ? e->StartTask(std::move(task), this) : TaskHandle();
}

void Component::StopAllTasks() {
  if (Engine* e = GetEngine()) e->StopTasks(this);
}

}  // namespace orvane
