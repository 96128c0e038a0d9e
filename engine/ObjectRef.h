#pragma once
// A reference to a scene object or a component held across frames. Get() answers nullptr once
// the target's destroy was asked for or the target was freed, so the holder never touches an
// object that someone else destroyed. Checks the target's lifetime token before the target.
#include <memory>

namespace orvane {

template <typename T>
class ObjectRef {
 public:
  ObjectRef() = default;
  ObjectRef(T* target)  // NOLINT(google-explicit-constructor): set from a plain pointer
      : target_(target), life_(target ? target->Lifetime() : std::weak_ptr<const void>()) {}

  T* Get() const { return target_ && !life_.expired() && !target_->IsDestroyed() ? target_ : nullptr; }
  T* operator->() const { return Get(); }
  explicit operator bool() const { return Get() != nullptr; }
  // Set to a target that is gone since.
  bool Lost() const { return target_ && !Get(); }
  void Reset() { *this = ObjectRef(); }

 private:
  T* target_ = nullptr;
  std::weak_ptr<const void> life_;
};

}  // namespace orvane
