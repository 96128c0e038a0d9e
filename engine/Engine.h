#pragma once
// The frame loop: scene objects, components, fixed steps, tasks and screens.
//
// Engine::Step(frameSeconds) runs one frame:
//   1. engine time advances by the frame duration; the frame count goes up by one;
//   2. Start of the components that have not started yet (creation order);
//   3. the fixed steps that fit into the advanced time (FixedUpdate, creation order), so
//      0.05 s frames with a 0.02 s step run 2, 3, 2, 3 ... steps; at most
//      kMaxFixedStepsPerFrame, the older ones are dropped (with a warning in the log);
//   4. Update of every component, creation order;
//   5. the waiting tasks whose wait is over;
//   6. LateUpdate; 7. OnOverlay (the overlay draws of the previous frame are dropped first);
//   8. the deferred destroys (OnDestroy, then the objects are freed);
//   9. a screen switch asked for during the frame.
// Time is kept in whole nanoseconds so that step counts do not drift.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/Component.h"
#include "engine/Overlay.h"
#include "engine/SceneObject.h"
#include "engine/Task.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"

namespace orvane {

class UiInput;

class Engine {
 public:
  static constexpr double kDefaultFixedStep = 0.02;
  // Longest frame Step accepts; longer ones are shortened to it (with a warning in the log).
  static constexpr double kMaxFrameSeconds = 3600.0;
  // Most fixed steps one frame runs to catch up with engine time.
  static constexpr std::int64_t kMaxFixedStepsPerFrame = 1000;

  // The first engine made becomes the current one.
  Engine();
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The engine components and the Time functions use (nullptr when there is none).
  static Engine* Current();
  void MakeCurrent();

  // --- Frame loop ---
  // Runs one frame of `frameSeconds` (negative or not finite counts as 0, more than
  // kMaxFrameSeconds as kMaxFrameSeconds).
  void Step(double frameSeconds);
  bool InFrame() const { return inFrame_; }
  bool InFixedStep() const { return inFixedStep_; }

  // Engine time in seconds; inside a fixed step, the time of that step.
  double Time() const;
  // The current frame's duration; inside a fixed step, the fixed step.
  double FrameDuration() const;
  double FixedStep() const { return static_cast<double>(fixedStepNs_) * 1e-9; }
  // Values below 1 microsecond are raised to it.
  void SetFixedStep(double seconds);
  // Frames started so far (1 during the first frame).
  std::int64_t FrameCount() const { return frameCount_; }

  // --- Screen and overlay ---
  int ScreenWidth() const { return screenWidth_; }
  int ScreenHeight() const { return screenHeight_; }
  // Set by the window (or a test); values below 0 count as 0.
  void SetScreenSize(int width, int height);
  bool InOverlay() const { return inOverlay_; }
  // What OnOverlay drew in the last overlay pass, in draw order.
  const std::vector<OverlayDraw>& OverlayDraws() const { return overlayDraws_; }
  void AddOverlayDraw(const OverlayDraw& draw);

  // --- Input ---
  // The one pointer and keyboard state the widgets read. Everything that produces input (the
  // window, an operator script, the hand cursor) feeds it here; it lives as long as the engine.
  UiInput& Input() { return *input_; }
  const UiInput& Input() const { return *input_; }

  // --- Scene ---
  SceneObject* CreateObject(std::string name, SceneObject* parent = nullptr);
  // A deep copy of the template's hierarchy with copies of its components (Clone), the
  // template's name and active flag. Without a parent it becomes a root at the template's
  // world placement; with a parent it keeps the template's local placement.
  SceneObject* Instantiate(const SceneObject& original, SceneObject* parent = nullptr);
  // The same, placed at a world position and rotation.
  SceneObject* Instantiate(const SceneObject& original, const Vector3& position, const Quaternion& rotation,
                           SceneObject* parent = nullptr);

  // The object (and everything below it) or the component stops being called and found
  // at once, and is freed at the end of the frame (of the next frame outside a frame).
  void Destroy(SceneObject* object);
  void Destroy(Component* component);

  const std::vector<std::unique_ptr<SceneObject>>& Roots() const { return roots_; }
  // An object by path from the root, "Canvas/Header/Text"; inactive objects are found too.
  SceneObject* Find(std::string_view path) const;

  template <typename T>
  std::vector<T*> FindObjectsOfType(bool includeInactive = false) const {
    std::vector<T*> out;
    for (Component* c : components_) {
      if (!c || c->IsDestroyed() || (!includeInactive && !c->GetSceneObject()->ActiveInHierarchy())) continue;
      if (auto* t = dynamic_cast<T*>(c)) out.push_back(t);
    }
    return out;
  }
  template <typename T>
  T* FindObjectOfType(bool includeInactive = false) const {
    for (Component* c : components_) {
      if (!c || c->IsDestroyed() || (!includeInactive && !c->GetSceneObject()->ActiveInHierarchy())) continue;
      if (auto* t = dynamic_cast<T*>(c)) return t;
    }
    return nullptr;
  }

  // --- Screens ---
  using ScreenBuilder = std::function<void(Engine&)>;
  void RegisterScreen(int number, ScreenBuilder builder);
  // Destroys every object that does not survive screen switches, then builds the screen.
  // During a frame the switch happens at its end. False (and an error in the log) for a
  // number that was not registered.
  bool LoadScreen(int number);
  int CurrentScreen() const { return currentScreen_; }

  // --- Tasks ---
  // Runs the task up to its first wait. An owned task is cancelled with its owner.
  TaskHandle StartTask(Task task, Component* owner = nullptr);
  void StopTasks(Component* owner);
  std::size_t RunningTaskCount() const;

 private:
  friend class SceneObject;
  friend class Component;
  friend struct Task::promise_type;
  friend class TaskHandle;

  std::int64_t NowNs() const { return inFixedStep_ ? fixedTimeNs_ : timeNs_; }

  void Register(Component* c);
  void CallAwake(Component* c);
  void CallOnDestroy(Component* c);
  bool CanRun(const Component* c) const;
  template <typename F>
  void ForEachRunnable(F&& call);
  void Invoke(Component* c, void (Component::*callback)(), const char* what);

  void RunTasks();
  void Resume(const std::shared_ptr<detail::TaskState>& st);
  void Finish(const std::shared_ptr<detail::TaskState>& st);
  void CancelTask(const std::shared_ptr<detail::TaskState>& st);

  void FlushDestroys();
  void DestroyNow(SceneObject* object);
  void DestroyComponentNow(Component* c);
  void SwitchScreen(int number);

  std::unique_ptr<SceneObject> Detach(SceneObject* object);
  void Adopt(std::unique_ptr<SceneObject> object, SceneObject* parent);
  SceneObject* InstantiateImpl(const SceneObject& original, SceneObject* parent, const Vector3* position,
                               const Quaternion* rotation);
  SceneObject* CopyTree(const SceneObject& src, SceneObject* parent, ReferenceMap& map,
                        std::vector<Component*>& copies);

  static Engine* current_;

  std::vector<std::unique_ptr<SceneObject>> roots_;
  std::vector<Component*> components_;  // creation order; null entries are compacted later
  std::vector<SceneObject*> pendingObjects_;
  std::vector<Component*> pendingComponents_;
  std::vector<std::shared_ptr<detail::TaskState>> tasks_;
  std::map<int, ScreenBuilder> screens_;
  int currentScreen_ = -1;
  int pendingScreen_ = -1;
  bool hasPendingScreen_ = false;

  std::int64_t timeNs_ = 0;
  std::int64_t fixedTimeNs_ = 0;
  std::int64_t frameDurationNs_ = 0;
  std::int64_t fixedStepNs_ = 20'000'000;
  std::int64_t frameCount_ = 0;
  bool inFrame_ = false;
  bool inFixedStep_ = false;
  int screenWidth_ = 1920;
  int screenHeight_ = 1080;
  std::vector<OverlayDraw> overlayDraws_;
  std::unique_ptr<UiInput> input_;
  bool inOverlay_ = false;
  bool building_ = false;
  bool tearingDown_ = false;
};

// Shorthands on the object's own engine; null-safe.
inline void Destroy(SceneObject* object) {
  if (object) object->GetEngine().Destroy(object);
}
inline void Destroy(Component* component) {
  if (component && component->GetEngine()) component->GetEngine()->Destroy(component);
}

}  // namespace orvane
