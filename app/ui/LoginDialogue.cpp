#include "app/ui/LoginDialogue.h"

#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "engine/TextLabel.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/TextInput.h"
#include "platform/http/WebRequest.h"

namespace orvane {

// Fields are copied by hand, so a new one must be added here or copies lose it; loggingIn_ is left
// out on purpose and starts false.
LoginDialogue::LoginDialogue(const LoginDialogue& other)
    : Dialogue(other),
      userpasswordInputField(other.userpasswordInputField),
      loginButton(other.loginButton),
      statusText(other.statusText),
      OnLogInSuccessEvent(other.OnLogInSuccessEvent),
      OnLogInFailEvent(other.OnLogInFailEvent),
      onLoginStart(other.onLoginStart),
      onLoginFail(other.onLoginFail) {}

void LoginDialogue::Awake() {
  if (userpasswordInputField) userpasswordInputField->contentType = ContentType::Password;
  if (loginButton) loginButton->onClick.AddListener([this] { OnLoginClicked(); });
  // Enter in either input logs in, as the button does (ignored while a login runs).
  for (TextInput* input : {UserIdInput(), userpasswordInputField}) {
    if (input) input->onSubmit.AddListener([this](const std::string&) { OnLoginClicked(); });
  }
}

void LoginDialogue::OnLoginClicked() {
  if (IsClosed() || loggingIn_) return;
  SetBusy(true);
  StartLogin();
}

void LoginDialogue::StartLogin() {
  if (IsClosed() || loggingIn_) return;
  // Set before the listeners run, so one that calls StartLogin again is ignored.
  loggingIn_ = true;
  SetBusy(true);
  if (statusText) statusText->SetText(kLoggingInText);
  TextInput* id = UserIdInput();
  const std::string userId = id ? id->Text() : std::string();
  onLoginStart.Invoke(userId);
  if (IsClosed()) return;
  auto request = MakeRequest(userId, userpasswordInputField ? userpasswordInputField->Text() : std::string());
  StartTask(Run(std::move(request)));
}

// The task holds the request by value, which keeps it alive across the wait.
Task LoginDialogue::Run(std::shared_ptr<http::WebRequest> request) {
  request->Send();
  co_await *request;
  // Cleared before Finish, so a failure listener can already start another login.
  loggingIn_ = false;
  SetBusy(false);
  if (statusText) statusText->SetText("");
  Finish(*request);
}

void LoginDialogue::SetBusy(bool busy) {
  for (TextInput* input : {UserIdInput(), userpasswordInputField}) {
    if (input) input->readOnly = busy;
  }
  if (loginButton) loginButton->interactable = !busy;
}

void LoginDialogue::Succeeded(const std::function<void()>& callListeners) {
  callListeners();
  if (IsClosed()) return;
  OnLoggedIn();
  if (!IsClosed()) Close();
}

void LoginDialogue::Failed(const std::string& err) {
  onLoginFail.Invoke(err);
  if (!IsClosed()) OnLoginFailed(err);
}

void LoginDialogue::OnLoggedIn() {
  Log::Info("Succeed: ");
  OnLogInSuccessEvent.Invoke();
}

void LoginDialogue::OnLoginFailed(const std::string& err) {
  Log::Warning("Failed: " + err);
  if (statusText) statusText->SetText(kFailedText);
  OnLogInFailEvent.Invoke();
}

void LoginDialogue::OnClose() {
  StopAllTasks();  // the request is dropped with the task
  loggingIn_ = false;
}

void LoginDialogue::RemapReferences(const ReferenceMap& map) {
  map.RemapInPlace(userpasswordInputField);
  map.RemapInPlace(loginButton);
  map.RemapInPlace(statusText);
}

}  // namespace orvane
