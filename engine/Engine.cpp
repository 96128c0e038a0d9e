/*
 * Runs the frame loop and owns the scene tree, the running coroutines and the screen builders.
 * Step drives the callbacks through one flat component list in creation order, while the tree of
 * unique_ptrs decides lifetime. Destroy requests and screen loads made during a frame are only
 * recorded, then carried out at its end, so a callback can ask for either without pulling objects
 * from under the loops. Callbacks may add components, objects and tasks at any point, which is why
 * the loops go by index or over a copy of a list.
 */
#include "engine/Engine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <unordered_set>

#include "engine/Log.h"
#include "engine/ui/UiInput.h"

namespace orvane {

Engine* Engine::current_ = nullptr;

namespace {

using TaskHandleT = std::coroutine_handle<Task::promise_type>;

// TaskState stores an untyped handle; the cast back is valid only because StartTask fills it from
// a Task coroutine.
TaskHandleT Typed(std::coroutine_handle<> h) { return TaskHandleT::from_address(h.address()); }

std::string ExceptionText(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "unknown error";
  }
}

std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", s);
  return text;
}

// Lists parents before their children, `o` itself first.
void CollectSubtree(SceneObject* o, std::vector<SceneObject*>& out) {
  out.push_back(o);
  for (int i = 0; i < o->ChildCount(); ++i) CollectSubtree(o->GetChild(i), out);
}

// Marked objects below `o` that are not below another marked object.
void CollectSurvivors(SceneObject* o, std::vector<SceneObject*>& out) {
  // The search stops at a marked object, because its own subtree moves along with it.
  for (int i = 0; i < o->ChildCount(); ++i) {
    SceneObject* c = o->GetChild(i);
    if (c->SurvivesScreenSwitch()) {
      out.push_back(c);
    } else {
      CollectSurvivors(c, out);
    }
  }
}

}  // namespace

Engine::Engine() : input_(std::make_unique<UiInput>(*this)) {
  if (!current_) current_ = this;
}

Engine::~Engine() {
  input_.reset();  // clears its flags on the widgets while they are alive
  tearingDown_ = true;
  // Goes over a copy: destroying a coroutine frame runs the destructors of its locals, which may
  // start tasks and so grow the list.
  for (auto st : std::vector(tasks_)) CancelTask(st);
  // An OnDestroy may create new root objects, so this repeats until none are left.
  while (!roots_.empty()) {
    std::vector<SceneObject*> roots;
    for (auto& r : roots_) roots.push_back(r.get());
    for (SceneObject* r : roots) DestroyNow(r);
  }
  for (auto st : std::vector(tasks_)) CancelTask(st);
  tasks_.clear();
  if (current_ == this) current_ = nullptr;
}

Engine* Engine::Current() { return current_; }

void Engine::MakeCurrent() { current_ = this; }

double Engine::Time() const { return static_cast<double>(NowNs()) * 1e-9; }

double Engine::FrameDuration() const {
  return static_cast<double>(inFixedStep_ ? fixedStepNs_ : frameDurationNs_) * 1e-9;
}

void Engine::SetFixedStep(double seconds) {
  const double s = std::isfinite(seconds) ? seconds : kDefaultFixedStep;
  // The floor of 1000 ns also keeps the divisor in Step above zero.
  fixedStepNs_ = std::max<std::int64_t>(1000, std::llround(s * 1e9));
}

// --- Frame loop ---

bool Engine::CanRun(const Component* c) const {
  return c && c->awoken_ && c->started_ && c->IsActiveAndEnabled();
}

// Catches what a callback throws, so that one failing component does not end the frame for the
// others. The component must still exist after the callback, since its name goes into the log;
// deferred destroys provide for that.
void Engine::Invoke(Component* c, void (Component::*callback)(), const char* what) {
  try {
    (c->*callback)();
  } catch (const std::exception& e) {
    Log::Error(std::string(what) + " of " + c->Name() + " failed: " + e.what());
  } catch (...) {
    Log::Error(std::string(what) + " of " + c->Name() + " failed");
  }
}

template <typename F>
void Engine::ForEachRunnable(F&& call) {
  // By index: callbacks may add components (appended, not started yet).
  for (std::size_t i = 0; i < components_.size(); ++i) {
    Component* c = components_[i];
    if (CanRun(c)) call(c);
  }
}

void Engine::Step(double frameSeconds) {
  if (inFrame_) {
    Log::Error("Engine::Step called during a frame");
    return;
  }
  if (!std::isfinite(frameSeconds)) frameSeconds = 0.0;
  if (frameSeconds > kMaxFrameSeconds) {
    Log::Warning("Engine: a frame of " + Seconds(frameSeconds) + " s is shortened to " + Seconds(kMaxFrameSeconds) +
                 " s");
    frameSeconds = kMaxFrameSeconds;
  }
  const std::int64_t dt = frameSeconds > 0.0 ? std::llround(frameSeconds * 1e9) : 0;
  inFrame_ = true;
  ++frameCount_;
  timeNs_ += dt;
  frameDurationNs_ = dt;

  // The size is read on each turn, so a component that another's Start adds is started in this
  // same pass if it is already awoken and active. One added later, say in Update, waits for the
  // next frame.
  for (std::size_t i = 0; i < components_.size(); ++i) {
    Component* c = components_[i];
    if (c && c->awoken_ && !c->started_ && c->IsActiveAndEnabled()) {
      // Set before the call, so a Start that throws is not tried again.
      c->started_ = true;
      Invoke(c, &Component::Start, "Start");
    }
  }
  // With a 0.02 s step a frame of 30 s makes 1500 steps due: fixed time jumps 500 steps (10 s)
  // ahead and the loop below runs the other 1000.
  const std::int64_t dueSteps = (timeNs_ - fixedTimeNs_) / fixedStepNs_;
  if (dueSteps > kMaxFixedStepsPerFrame) {
    const std::int64_t dropped = dueSteps - kMaxFixedStepsPerFrame;
    fixedTimeNs_ += dropped * fixedStepNs_;
    Log::Warning("Engine: " + std::to_string(dropped) + " fixed steps dropped to catch up with a frame of " +
                 Seconds(static_cast<double>(dt) * 1e-9) + " s");
  }
  // Time short of a full step is carried over. For 50 ms frames and 20 ms steps, the first frame
  // runs the steps at 20 and 40 ms and the second those at 60, 80 and 100 ms.
  while (fixedTimeNs_ + fixedStepNs_ <= timeNs_) {
    // Advanced before the callbacks, so Time() inside them gives the end of this step.
    fixedTimeNs_ += fixedStepNs_;
    inFixedStep_ = true;
    ForEachRunnable([this](Component* c) { Invoke(c, &Component::FixedUpdate, "FixedUpdate"); });
    inFixedStep_ = false;
  }
  ForEachRunnable([this](Component* c) { Invoke(c, &Component::Update, "Update"); });
  RunTasks();
  ForEachRunnable([this](Component* c) { Invoke(c, &Component::LateUpdate, "LateUpdate"); });
  // Dropped only now, so the draws of the last pass stay readable between frames.
  overlayDraws_.clear();
  inOverlay_ = true;
  ForEachRunnable([this](Component* c) { Invoke(c, &Component::OnOverlay, "OnOverlay"); });
  inOverlay_ = false;
  // Runs with inFrame_ still set: a LoadScreen called from an OnDestroy is then recorded instead
  // of switching screens in the middle of the flush.
  FlushDestroys();
  inFrame_ = false;

  if (hasPendingScreen_) {
    hasPendingScreen_ = false;
    SwitchScreen(pendingScreen_);
  }
}

void Engine::Register(Component* c) { components_.push_back(c); }

void Engine::CallAwake(Component* c) {
  // Set first, so a component whose Awake throws still gets its OnDestroy.
  c->awoken_ = true;
  Invoke(c, &Component::Awake, "Awake");
}

// --- Screen and overlay ---

void Engine::SetScreenSize(int width, int height) {
  screenWidth_ = std::max(0, width);
  screenHeight_ = std::max(0, height);
}

void Engine::AddOverlayDraw(const OverlayDraw& draw) {
  if (inOverlay_ && draw.texture) overlayDraws_.push_back(draw);
}

int Screen::Width() {
  const Engine* e = Engine::Current();
  return e ? e->ScreenWidth() : 1920;
}

int Screen::Height() {
  const Engine* e = Engine::Current();
  return e ? e->ScreenHeight() : 1080;
}

void Screen::SetSize(int width, int height) {
  if (Engine* e = Engine::Current()) e->SetScreenSize(width, height);
}

void Overlay::DrawTexture(const Rect& rect, const Texture* texture) {
  if (Engine* e = Engine::Current()) e->AddOverlayDraw({rect, texture});
}

// --- Scene ---

std::unique_ptr<SceneObject> Engine::Detach(SceneObject* object) {
  // The object must be in the list that parent_ points to, as the search result is used unchecked.
  // Ownership passes to the caller, who either hands it to Adopt or frees the subtree.
  auto& list = object->parent_ ? object->parent_->children_ : roots_;
  auto it = std::find_if(list.begin(), list.end(), [object](const auto& p) { return p.get() == object; });
  std::unique_ptr<SceneObject> owned = std::move(*it);
  list.erase(it);
  object->parent_ = nullptr;
  return owned;
}

void Engine::Adopt(std::unique_ptr<SceneObject> object, SceneObject* parent) {
  // The parent pointer and the owning list have to change together, because Detach picks the list
  // by parent_.
  object->parent_ = parent;
  (parent ? parent->children_ : roots_).push_back(std::move(object));
}

SceneObject* Engine::CreateObject(std::string name, SceneObject* parent) {
  if (parent && parent->engine_ != this) {
    Log::Error("CreateObject: the parent belongs to another engine");
    parent = nullptr;
  }
  auto owned = std::unique_ptr<SceneObject>(new SceneObject(*this, std::move(name)));
  SceneObject* raw = owned.get();
  Adopt(std::move(owned), parent);
  return raw;
}

SceneObject* Engine::CopyTree(const SceneObject& src, SceneObject* parent, ReferenceMap& map,
                              std::vector<Component*>& copies) {
  // Works depth first and keeps local placements. Each original is paired with its copy in `map`,
  // and the new components are gathered in `copies`, so that InstantiateImpl can remap references
  // once the whole tree exists. Objects and components already marked for destruction are left
  // out.
  SceneObject* o = CreateObject(src.name_, parent);
  o->active_ = src.active_;
  o->transform_.SetLocalScale(src.transform_.LocalScale());
  o->transform_.SetLocalPositionAndRotation(src.transform_.LocalPosition(), src.transform_.LocalRotation());
  map.Add(src, *o);
  for (const auto& c : src.components_) {
    if (c->destroyRequested_) continue;
    std::unique_ptr<Component> copy = c->Clone();
    if (!copy) {
      Log::Warning("Instantiate: a component of " + src.name_ + " cannot be copied");
      continue;
    }
    Component* raw = copy.get();
    raw->enabled_ = c->enabled_;
    map.Add(*c, *raw);
    o->Attach(std::move(copy), false);
    copies.push_back(raw);
  }
  for (std::size_t i = 0; i < src.children_.size(); ++i) {
    const SceneObject& child = *src.children_[i];
    if (!child.destroyRequested_) CopyTree(child, o, map, copies);
  }
  return o;
}

SceneObject* Engine::InstantiateImpl(const SceneObject& original, SceneObject* parent, const Vector3* position,
                                     const Quaternion* rotation) {
  // The order matters: copy, place, remap, then awake, so that Awake sees the final position and
  // references into the copy. `position` and `rotation` are given together or both null; only
  // `position` is tested.
  if (parent && parent->engine_ != this) {
    Log::Error("Instantiate: the parent belongs to another engine");
    parent = nullptr;
  }
  ReferenceMap map;
  std::vector<Component*> copies;
  // Copied as a root and moved below the parent afterwards: the parent may lie inside the
  // template, whose hierarchy must not grow while it is copied.
  SceneObject* root = CopyTree(original, nullptr, map, copies);
  if (parent) Adopt(Detach(root), parent);
  Transform& t = root->transform_;
  if (position) {
    t.SetPosition(*position);
    t.SetRotation(*rotation);
  } else if (!parent) {
    // CopyTree took over local values, which lack the influence of the template's parents. The
    // world values replace them: a local scale of 2 below a parent scaled by 3 becomes 6 on the
    // new root.
    t.SetPosition(original.transform_.Position());
    t.SetRotation(original.transform_.Rotation());
    t.SetLocalScale(original.transform_.LossyScale());
  }
  for (Component* c : copies) {
    try {
      c->RemapReferences(map);
    } catch (const std::exception& e) {
      Log::Error(std::string("RemapReferences of ") + c->Name() + " failed: " + e.what());
    }
  }
  if (root->ActiveInHierarchy()) root->AwakeSubtree();
  return root;
}

SceneObject* Engine::Instantiate(const SceneObject& original, SceneObject* parent) {
  return InstantiateImpl(original, parent, nullptr, nullptr);
}

SceneObject* Engine::Instantiate(const SceneObject& original, const Vector3& position, const Quaternion& rotation,
                                 SceneObject* parent) {
  return InstantiateImpl(original, parent, &position, &rotation);
}

void Engine::Destroy(SceneObject* object) {
  // The flag keeps an object from being queued twice; the freeing itself is left to FlushDestroys.
  if (!object || object->destroyRequested_) return;
  object->destroyRequested_ = true;
  pendingObjects_.push_back(object);
}

void Engine::Destroy(Component* component) {
  if (!component || component->destroyRequested_) return;
  component->destroyRequested_ = true;
  pendingComponents_.push_back(component);
}

SceneObject* Engine::Find(std::string_view path) const {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  // "Canvas/Header/Text" splits into "Canvas", matched against the roots, and "Header/Text",
  // searched below the match. Roots may share a name, so a failed search below one goes on with
  // the next.
  const auto slash = path.find('/');
  const std::string_view first = path.substr(0, slash);
  const std::string_view rest = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  if (first.empty()) return nullptr;
  for (const auto& r : roots_) {
    if (r->destroyRequested_ || r->name_ != first) continue;
    if (rest.empty()) return r.get();
    if (SceneObject* found = r->Find(rest)) return found;
  }
  return nullptr;
}

void Engine::FlushDestroys() {
  // An OnDestroy can queue further destroys, so this runs until both lists stay empty. Null slots
  // are entries already freed along with another object or component.
  while (!pendingObjects_.empty() || !pendingComponents_.empty()) {
    for (std::size_t i = 0; i < pendingComponents_.size(); ++i) {
      if (Component* c = pendingComponents_[i]) DestroyComponentNow(c);
    }
    pendingComponents_.clear();
    for (std::size_t i = 0; i < pendingObjects_.size(); ++i) {
      if (SceneObject* o = pendingObjects_[i]) DestroyNow(o);
    }
    pendingObjects_.clear();
  }
  std::erase(components_, nullptr);
}

void Engine::CallOnDestroy(Component* c) {
  if (!c->awoken_) return;  // only awoken components hear of their end, and only once
  c->awoken_ = false;
  Invoke(c, &Component::OnDestroy, "OnDestroy");
}

void Engine::DestroyComponentNow(Component* c) {
  // OnDestroy comes first, while the component and its tasks are still intact. The raw pointers in
  // the engine's lists are cleared before the last line, which frees the component.
  CallOnDestroy(c);
  StopTasks(c);
  std::replace(components_.begin(), components_.end(), c, static_cast<Component*>(nullptr));
  std::replace(pendingComponents_.begin(), pendingComponents_.end(), c, static_cast<Component*>(nullptr));
  auto& list = c->object_->components_;
  std::erase_if(list, [c](const auto& p) { return p.get() == c; });
}

void Engine::DestroyNow(SceneObject* object) {
  // Every OnDestroy in the subtree runs before anything in it is freed, so the callbacks can still
  // reach their parents, children and siblings.
  std::vector<SceneObject*> nodes;
  CollectSubtree(object, nodes);
  // Marking the whole subtree beforehand makes a Destroy call on any of these objects from an
  // OnDestroy return early.
  for (SceneObject* n : nodes) n->destroyRequested_ = true;
  for (SceneObject* n : nodes) {
    // By index, since an OnDestroy may attach another component to this object.
    for (std::size_t i = 0; i < n->components_.size(); ++i) {
      Component* c = n->components_[i].get();
      c->destroyRequested_ = true;
      CallOnDestroy(c);
    }
  }
  // OnDestroy may have added objects or components below: collect again.
  nodes.clear();
  CollectSubtree(object, nodes);
  // Addresses of all that is about to be freed, used to clear the task, component and pending
  // lists while the pointers are still valid.
  std::unordered_set<const void*> dying;
  for (SceneObject* n : nodes) {
    dying.insert(n);
    for (const auto& c : n->components_) dying.insert(c.get());
  }
  // Tasks end before their owner is freed, because the locals in a coroutine frame may refer to it
  // on destruction.
  for (auto st : std::vector(tasks_)) {
    if (st->owner && dying.count(st->owner)) CancelTask(st);
  }
  for (auto& c : components_) {
    if (c && dying.count(c)) c = nullptr;
  }
  for (auto& c : pendingComponents_) {
    if (c && dying.count(c)) c = nullptr;
  }
  for (auto& o : pendingObjects_) {
    if (o && dying.count(o)) o = nullptr;
  }
  Detach(object).reset();
  if (!inFrame_) std::erase(components_, nullptr);
}

// --- Screens ---

void Engine::RegisterScreen(int number, ScreenBuilder builder) { screens_[number] = std::move(builder); }

bool Engine::LoadScreen(int number) {
  if (!screens_.count(number)) {
    Log::Error("Screen " + std::to_string(number) + " is not registered.");
    return false;
  }
  // Only one request is kept, so the last of several wins. True means the request was accepted,
  // not that the screen is already built.
  if (inFrame_ || building_) {
    pendingScreen_ = number;
    hasPendingScreen_ = true;
    return true;
  }
  SwitchScreen(number);
  return true;
}

void Engine::SwitchScreen(int number) {
  // A builder may itself call LoadScreen; that request is recorded and served by another turn of
  // this loop rather than by recursion.
  for (;;) {
    // A copy is needed because moving survivors to the top level adds to roots_.
    std::vector<SceneObject*> roots;
    for (auto& r : roots_) roots.push_back(r.get());
    for (SceneObject* r : roots) {
      if (r->destroyRequested_ || r->survivesScreenSwitch_) continue;
      std::vector<SceneObject*> survivors;
      CollectSurvivors(r, survivors);
      // Survivors leave the tree before its root is destroyed, or they would be freed with it.
      for (SceneObject* s : survivors) s->SetParent(nullptr, true);
      Destroy(r);
    }
    FlushDestroys();
    currentScreen_ = number;
    building_ = true;
    try {
      screens_[number](*this);
    } catch (const std::exception& e) {
      // A failed build keeps the objects made so far, and currentScreen_ already holds the new
      // number.
      Log::Error("Building screen " + std::to_string(number) + " failed: " + e.what());
    }
    building_ = false;
    if (!hasPendingScreen_) return;
    hasPendingScreen_ = false;
    number = pendingScreen_;
  }
}

// --- Tasks ---

TaskHandle Engine::StartTask(Task task, Component* owner) {
  // The engine takes the coroutine over from `task` and from here on has to destroy it, in Finish
  // or CancelTask.
  TaskHandleT h = std::exchange(task.handle_, {});
  if (!h) return {};
  auto st = std::make_shared<detail::TaskState>();
  st->handle = h;
  st->engine = this;
  st->owner = owner;
  // The promise holds a plain pointer; tasks_ keeps the state alive for as long as the task is
  // running.
  h.promise().state = st.get();
  tasks_.push_back(st);
  if (tearingDown_) {
    CancelTask(st);
  } else {
    Resume(st);
  }
  return TaskHandle(st);
}

void Engine::StopTasks(Component* owner) {
  for (auto st : std::vector(tasks_)) {
    if (st->owner == owner) CancelTask(st);
  }
}

std::size_t Engine::RunningTaskCount() const {
  return static_cast<std::size_t>(
      std::count_if(tasks_.begin(), tasks_.end(), [](const auto& st) { return st->status == TaskStatus::Running; }));
}

void Engine::RunTasks() {
  const std::size_t count = tasks_.size();  // tasks started during the pass already ran their first step
  for (std::size_t i = 0; i < count; ++i) {
    // A copy of the pointer, since resuming can start tasks and reallocate tasks_.
    std::shared_ptr<detail::TaskState> st = tasks_[i];
    if (st->status != TaskStatus::Running || st->resuming) continue;
    bool ready = true;
    // A task without a test simply continues in the next pass.
    if (st->ready) {
      try {
        ready = st->ready();
      } catch (const std::exception& e) {
        Log::Error(std::string("Task failed: ") + e.what());
        CancelTask(st);
        // CancelTask frees the coroutine but leaves the status at Cancelled, so the real outcome
        // is set afterwards.
        st->status = TaskStatus::Failed;
        continue;
      }
    }
    if (ready) Resume(st);
  }
  std::erase_if(tasks_, [](const auto& st) { return st->status != TaskStatus::Running; });
}

void Engine::Resume(const std::shared_ptr<detail::TaskState>& st) {
  // The old wait is cleared before resuming, because the coroutine may set up its next one during
  // the call.
  st->ready = nullptr;
  st->awaitedChild.reset();
  // While this is set, CancelTask only records the request, as a running coroutine must not be
  // destroyed. A task that cancels itself therefore runs on to its next suspension and is ended
  // below.
  st->resuming = true;
  st->handle.resume();
  st->resuming = false;
  if (Typed(st->handle).done()) {
    Finish(st);
  } else if (st->cancelRequested) {
    CancelTask(st);
  }
}

void Engine::Finish(const std::shared_ptr<detail::TaskState>& st) {
  TaskHandleT h = Typed(std::exchange(st->handle, {}));
  // Copied out first, as the promise is destroyed with the frame.
  const std::exception_ptr error = h.promise().error;
  h.destroy();
  auto callbacks = std::move(st->onCompleted);
  st->onCompleted.clear();
  st->owner = nullptr;
  // A recorded cancel outranks the result: the task counts as cancelled even if it ran to its end
  // or threw, and its completion callbacks are dropped.
  if (st->cancelRequested) {
    st->status = TaskStatus::Cancelled;
  } else if (error) {
    st->status = TaskStatus::Failed;
    Log::Error("Task failed: " + ExceptionText(error));
  } else {
    st->status = TaskStatus::Completed;
    for (auto& cb : callbacks) {
      try {
        cb();
      } catch (const std::exception& e) {
        Log::Error(std::string("Task completion callback failed: ") + e.what());
      }
    }
  }
}

void Engine::CancelTask(const std::shared_ptr<detail::TaskState>& st) {
  if (st->status != TaskStatus::Running) return;
  if (st->resuming) {
    st->cancelRequested = true;  // stops at its next wait
    return;
  }
  // The status changes before the frame is destroyed, so a destructor in it that cancels this task
  // again returns at the first check.
  st->status = TaskStatus::Cancelled;
  std::shared_ptr<detail::TaskState> child = std::move(st->awaitedChild);
  std::coroutine_handle<> h = std::exchange(st->handle, {});
  st->ready = nullptr;
  st->onCompleted.clear();
  st->owner = nullptr;
  if (h) h.destroy();
  // Follows the chain of waits: if A waits for B and B for C, cancelling A ends all three.
  if (child) CancelTask(child);
}

}  // namespace orvane
