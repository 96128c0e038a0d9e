#pragma once
// One per screen: creates the dialogues from their templates under the user-interface root.
// The first manager awoken is the current one; a second one destroys its own object while
// the first lives. The current one is cleared when it is destroyed, so the next screen's
// manager takes over.
#include <functional>
#include <string>

#include "app/server/MessageDisplay.h"
#include "app/server/ServerJson.h"
#include "app/ui/Dialogue.h"
#include "engine/Component.h"
#include "engine/Event.h"

namespace orvane {

class Engine;
class SceneObject;

class DialogueManager : public Cloneable<DialogueManager> {
 public:
  SceneObject* canvasParent = nullptr;
  // Kept inactive; each dialogue is a copy made active under canvasParent.
  SceneObject* yesNoDialogueTemplate = nullptr;
  SceneObject* messageDialogueTemplate = nullptr;
  SceneObject* progressDialogueTemplate = nullptr;
  SceneObject* newUserDialogueTemplate = nullptr;
  SceneObject* pcLoginDialogueTemplate = nullptr;
  SceneObject* mobileLoginDialogueTemplate = nullptr;

  // Every dialogue created: its kind ("message", "yesno", "progress", "login", "visitor") and
  // text (the message, question or title; empty for the login and visitor dialogues).
  Event<const std::string&, const std::string&> OnDialogueCreated;

  // The current manager, or null.
  static DialogueManager* Instance();

  // A null handle (and an error in the log) when the template or the root is missing.
  DialogueHandle CreateYesNoDialogue(const std::string& textMessage, std::function<void()> onAccept,
                                     std::function<void()> onReject);
  DialogueHandle CreateMessageDialogue(const std::string& message, std::function<void()> onOkClicked);
  DialogueHandle CreateProgressDialogue(const std::string& progressTitle, std::function<void()> onCancelled);
  // The callbacks are added to the dialogue's onLoginSuccess, onLoginFail and onLoginStart,
  // ahead of its own handlers.
  DialogueHandle CreatePCLoginDialogue(std::function<void(const PCLoginResponse&)> onLoginSuccess,
                                       std::function<void(const std::string&)> OnLoginFailed,
                                       std::function<void(const std::string&)> OnLoginStarted);
  DialogueHandle CreateMobileLoginDialogue(std::function<void(const MobileLoginResponse&)> onLoginSuccess,
                                           std::function<void(const std::string&)> OnLoginFailed,
                                           std::function<void(const std::string&)> OnLoginStarted);
  // `onCreated` (phone, e-mail, name), when given, is added to OnNewUserSessionCreated.
  DialogueHandle CreateNewUserSessionDialogue(
      std::function<void(const std::string&, const std::string&, const std::string&)> onCreated = {});
  // A message dialogue on the current manager; logged as an error without one.
  static void ShowMessage(const std::string& message);

  void Awake() override;
  void OnDestroy() override;
  ~DialogueManager() override;
  void RemapReferences(const ReferenceMap& map) override;

 private:
  template <typename T>
  T* Create(SceneObject* dialogueTemplate, const char* kind);
  template <typename T, typename Response>
  DialogueHandle CreateLogin(SceneObject* dialogueTemplate, const char* kind,
                             std::function<void(const Response&)> onLoginSuccess,
                             std::function<void(const std::string&)> OnLoginFailed,
                             std::function<void(const std::string&)> OnLoginStarted);
};

// Shows the server code's messages in message dialogues of the current manager.
class DialogueMessageDisplay : public MessageDisplay {
 public:
  void ShowMessage(const std::string& text) override { DialogueManager::ShowMessage(text); }
};

// Lets a button switch screens.
class SceneLoader : public Cloneable<SceneLoader> {
 public:
  void LoadScene(int sceneId);
};

// Switches screens from a widget's callback. Outside a frame (a click from the window or a
// script between frames) the engine would switch at once and free the widget whose event is
// still running; so the switch is asked for in the next frame, and during a frame it happens at
// the frame's end as usual.
void LoadScreenFromCallback(Engine& engine, int screen);

}  // namespace orvane
