#pragma once
// The base of every dialogue component, and the handle its creator keeps. A handle names
// one dialogue: once the dialogue is closed or destroyed (a screen switch) the handle finds
// nothing, and Close on it does nothing, however often it is called.
#include <cstdint>

#include "engine/Component.h"

namespace orvane {

class Dialogue;

class DialogueHandle {
 public:
  DialogueHandle() = default;

  // The open dialogue, or null once it was closed or destroyed.
  Dialogue* Get() const;
  template <typename T>
  T* As() const {
    return dynamic_cast<T*>(Get());
  }
  bool IsOpen() const { return Get() != nullptr; }
  void Close() const;

  friend bool operator==(const DialogueHandle&, const DialogueHandle&) = default;

 private:
  friend class Dialogue;
  explicit DialogueHandle(std::uint64_t id) : id_(id) {}
  std::uint64_t id_ = 0;
};

class Dialogue : public Component {
 public:
  ~Dialogue() override;
  // Destroys the dialogue's scene object at the end of the frame; later calls do nothing.
  void Close();
  bool IsClosed() const { return IsDestroyed(); }
  DialogueHandle Handle() const { return DialogueHandle(id_); }

 protected:
  // Called once by Close, before the object goes.
  virtual void OnClose() {}
  Dialogue();
  Dialogue(const Dialogue& other);  // a copy is another dialogue with its own handle

 private:
  friend class DialogueHandle;
  std::uint64_t id_;
};

}  // namespace orvane
