#include "app/ui/Dialogue.h"

#include <unordered_map>

#include "engine/Engine.h"
#include "engine/SceneObject.h"

namespace orvane {

namespace {

// Dialogues live on the frame thread, so the registry needs no lock. It is never freed, so
// dialogues of an engine that outlives it at exit can still unregister.
std::unordered_map<std::uint64_t, Dialogue*>& Registry() {
  static auto* registry = new std::unordered_map<std::uint64_t, Dialogue*>();
  return *registry;
}

std::uint64_t Register(Dialogue* d) {
  static std::uint64_t lastId = 0;
  const std::uint64_t id = ++lastId;
  Registry()[id] = d;
  return id;
}

}  // namespace

Dialogue::Dialogue() : id_(Register(this)) {}
Dialogue::Dialogue(const Dialogue& other) : Component(other), id_(Register(this)) {}
Dialogue::~Dialogue() { Registry().erase(id_); }

void Dialogue::Close() {
  if (IsDestroyed()) return;
  OnClose();
  if (IsDestroyed()) return;
  if (SceneObject* object = GetSceneObject()) object->GetEngine().Destroy(object);
}

Dialogue* DialogueHandle::Get() const {
  if (id_ == 0) return nullptr;
  const auto it = Registry().find(id_);
  if (it == Registry().end() || it->second->IsDestroyed()) return nullptr;
  return it->second;
}

void DialogueHandle::Close() const {
  if (Dialogue* d = Get()) d->Close();
}

}  // namespace orvane
