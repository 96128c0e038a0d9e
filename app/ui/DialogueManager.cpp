/*
 * Makes dialogues by copying a template under the user-interface root, wiring in the caller's
 * callbacks, announcing the dialogue through OnDialogueCreated and returning a handle. The factory
 * methods share Create, which checks the template and finds the dialogue component; a failure
 * there gives a null handle. Static callers reach the manager through Instance, which rests on one
 * file-wide pointer kept by Awake, OnDestroy and the destructor. The screen switches at the end
 * are separate and put off a switch asked for outside a frame.
 */
#include "app/ui/DialogueManager.h"

#include "app/ui/MessageDialogue.h"
#include "app/ui/MobileLoginDialogue.h"
#include "app/ui/NewUserSessionDialogue.h"
#include "app/ui/PCLoginDialogue.h"
#include "app/ui/ProgressDialogue.h"
#include "app/ui/YesNoDialogue.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "engine/ui/ScrollList.h"

namespace orvane {

namespace {

// Does not own the manager; whoever destroys the manager must leave this null or pointing at
// another one.
DialogueManager* current = nullptr;

}  // namespace

// A manager marked as destroyed may still exist for a while. Treating it as absent lets the next
// screen's manager take over in Awake during that time.
DialogueManager* DialogueManager::Instance() { return current && !current->IsDestroyed() ? current : nullptr; }

void DialogueManager::Awake() {
  if (!Instance()) {
    current = this;
  } else if (current != this) {
    // Destroys the whole scene object, including any other components on it. The test against
    // `this` spares the current manager if Awake runs on it again.
    GetEngine()->Destroy(GetSceneObject());
  }
}

void DialogueManager::OnDestroy() {
  // The comparison matters for a surplus manager: its end must not clear the pointer to the first
  // one.
  if (current == this) current = nullptr;
}

DialogueManager::~DialogueManager() {
  // Covers a manager freed without OnDestroy, which would otherwise leave `current` dangling.
  if (current == this) current = nullptr;
}

// Returns the dialogue component of a fresh copy, or null after logging why. `kind` serves only
// the log text. The component may sit on a child of the copy, so callers must not take its object
// for the copy's root.
template <typename T>
T* DialogueManager::Create(SceneObject* dialogueTemplate, const char* kind) {
  if (!dialogueTemplate || !canvasParent || canvasParent->IsDestroyed()) {
    Log::Error(std::string("Cannot show a ") + kind + " dialogue: its template or the user-interface root is missing.");
    return nullptr;
  }
  SceneObject* copy = InstantiateInto(*dialogueTemplate, *canvasParent);
  T* dialogue = copy ? copy->GetComponentInChildren<T>() : nullptr;
  if (!dialogue) {
    Log::Error(std::string("The ") + kind + " dialogue template has no dialogue component.");
    // Without its component nothing could close the copy, so it is removed instead of staying on
    // the screen.
    if (copy) GetEngine()->Destroy(copy);
  }
  return dialogue;
}

DialogueHandle DialogueManager::CreateYesNoDialogue(const std::string& textMessage, std::function<void()> onAccept,
                                                    std::function<void()> onReject) {
  auto* d = Create<YesNoDialogue>(yesNoDialogueTemplate, "yes/no");
  if (!d) return {};
  d->Init(textMessage, std::move(onAccept), std::move(onReject));
  // Announced after Init, so listeners meet a dialogue that already has its text and callbacks.
  OnDialogueCreated.Invoke("yesno", textMessage);
  return d->Handle();
}

DialogueHandle DialogueManager::CreateMessageDialogue(const std::string& message, std::function<void()> onOkClicked) {
  auto* d = Create<MessageDialogue>(messageDialogueTemplate, "message");
  if (!d) {
    Log::Error(message);  // the message is not lost
    return {};
  }
  d->Init(message, std::move(onOkClicked));
  OnDialogueCreated.Invoke("message", message);
  return d->Handle();
}

DialogueHandle DialogueManager::CreateProgressDialogue(const std::string& progressTitle,
                                                       std::function<void()> onCancelled) {
  auto* d = Create<ProgressDialogue>(progressDialogueTemplate, "progress");
  if (!d) return {};
  d->Init(progressTitle, std::move(onCancelled));
  OnDialogueCreated.Invoke("progress", progressTitle);
  return d->Handle();
}

// Shared by both logins, which differ in dialogue type, response type and template. The listeners
// are attached before the dialogue is announced, so a listener of OnDialogueCreated that starts a
// login still reaches the caller's callbacks.
template <typename T, typename Response>
DialogueHandle DialogueManager::CreateLogin(SceneObject* dialogueTemplate, const char* kind,
                                            std::function<void(const Response&)> onLoginSuccess,
                                            std::function<void(const std::string&)> OnLoginFailed,
                                            std::function<void(const std::string&)> OnLoginStarted) {
  auto* d = Create<T>(dialogueTemplate, kind);
  if (!d) return {};
  d->onLoginSuccess.AddListener(std::move(onLoginSuccess));
  d->onLoginFail.AddListener(std::move(OnLoginFailed));
  d->onLoginStart.AddListener(std::move(OnLoginStarted));
  OnDialogueCreated.Invoke("login", "");
  return d->Handle();
}

DialogueHandle DialogueManager::CreatePCLoginDialogue(std::function<void(const PCLoginResponse&)> onLoginSuccess,
                                                      std::function<void(const std::string&)> OnLoginFailed,
                                                      std::function<void(const std::string&)> OnLoginStarted) {
  return CreateLogin<PCLoginDialogue>(pcLoginDialogueTemplate, "booth login", std::move(onLoginSuccess),
                                      std::move(OnLoginFailed), std::move(OnLoginStarted));
}

DialogueHandle DialogueManager::CreateMobileLoginDialogue(
    std::function<void(const MobileLoginResponse&)> onLoginSuccess,
    std::function<void(const std::string&)> OnLoginFailed, std::function<void(const std::string&)> OnLoginStarted) {
  return CreateLogin<MobileLoginDialogue>(mobileLoginDialogueTemplate, "phone login", std::move(onLoginSuccess),
                                          std::move(OnLoginFailed), std::move(OnLoginStarted));
}

DialogueHandle DialogueManager::CreateNewUserSessionDialogue(
    std::function<void(const std::string&, const std::string&, const std::string&)> onCreated) {
  auto* d = Create<NewUserSessionDialogue>(newUserDialogueTemplate, "new visitor");
  if (!d) return {};
  d->OnNewUserSessionCreated.AddListener(std::move(onCreated));
  OnDialogueCreated.Invoke("visitor", "");
  return d->Handle();
}

// The text ends up in the log both without a manager and, through CreateMessageDialogue, when the
// dialogue cannot be made.
void DialogueManager::ShowMessage(const std::string& message) {
  if (DialogueManager* manager = Instance()) {
    manager->CreateMessageDialogue(message, nullptr);
  } else {
    Log::Error(message);
  }
}

// Lists each SceneObject pointer of the class. A new template field must be added here too, or a
// cloned manager would go on using the object the original points to.
void DialogueManager::RemapReferences(const ReferenceMap& map) {
  map.RemapInPlace(canvasParent);
  map.RemapInPlace(yesNoDialogueTemplate);
  map.RemapInPlace(messageDialogueTemplate);
  map.RemapInPlace(progressDialogueTemplate);
  map.RemapInPlace(newUserDialogueTemplate);
  map.RemapInPlace(pcLoginDialogueTemplate);
  map.RemapInPlace(mobileLoginDialogueTemplate);
}

void SceneLoader::LoadScene(int sceneId) {
  if (Engine* engine = GetEngine()) LoadScreenFromCallback(*engine, sceneId);
}

namespace {

// After the wait the task resumes inside a frame, where LoadScreen puts the switch off to the
// frame's end. By then the callback that asked for it has returned.
Task LoadScreenNextFrame(Engine* engine, int screen) {
  co_await WaitFrames{1};
  engine->LoadScreen(screen);
}

}  // namespace

void LoadScreenFromCallback(Engine& engine, int screen) {
  if (engine.InFrame()) {
    engine.LoadScreen(screen);
  } else {
    // Started on the engine rather than on a component, so the task does not depend on the widget
    // or screen that is about to go.
    engine.StartTask(LoadScreenNextFrame(&engine, screen));  // owned by no screen
  }
}

}  // namespace orvane
