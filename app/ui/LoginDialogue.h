#pragma once
// What the booth and the phone login dialogues share. The login button (or StartLogin) tells
// onLoginStart the typed user id, sends the kind's login request with the password and hands
// the finished request to the kind. While a request runs the inputs are read-only, the button
// is not interactable and further clicks are ignored. Listeners added to the events run before
// the dialogue's own handlers. Closing the dialogue drops a running request: nothing is called
// back. The password goes into the request only: it is never logged nor passed to a listener.
#include <functional>
#include <memory>
#include <string>

#include "app/ui/Dialogue.h"
#include "engine/Event.h"

namespace orvane {

namespace http {
class WebRequest;
}
class Button;
class TextInput;
class TextLabel;

class LoginDialogue : public Dialogue {
 public:
  // Shown on statusText; the failure's own text is only logged.
  static constexpr const char* kLoggingInText = "Logging in ...";
  static constexpr const char* kFailedText = "Login failed, please try again.";

  TextInput* userpasswordInputField = nullptr;  // shown masked
  Button* loginButton = nullptr;
  TextLabel* statusText = nullptr;  // may be absent
  Event<> OnLogInSuccessEvent;
  Event<> OnLogInFailEvent;
  Event<const std::string&> onLoginStart;  // the typed user id
  Event<const std::string&> onLoginFail;   // why

  bool IsLoggingIn() const { return loggingIn_; }
  // Makes both inputs read-only, then StartLogin.
  void OnLoginClicked();
  // onLoginStart(user id), then the request. Both ignored while a login runs or once closed.
  void StartLogin();
  // Own handlers. Success: logs "Succeed: ", raises OnLogInSuccessEvent. Failure: logs
  // "Failed: ERR", shows kFailedText, raises OnLogInFailEvent.
  void OnLoggedIn();
  void OnLoginFailed(const std::string& err);

  void Awake() override;
  void RemapReferences(const ReferenceMap& map) override;

 protected:
  LoginDialogue() = default;
  LoginDialogue(const LoginDialogue& other);  // a copy has no login running

  virtual TextInput* UserIdInput() const = 0;
  virtual std::shared_ptr<http::WebRequest> MakeRequest(const std::string& userId,
                                                        const std::string& password) const = 0;
  // The finished request; ends in Succeeded or Failed.
  virtual void Finish(const http::WebRequest& request) = 0;

  // `callListeners` (the kind's onLoginSuccess), then the own handler, then the dialogue
  // closes; each step only while no listener closed it.
  void Succeeded(const std::function<void()>& callListeners);
  // onLoginFail(err), then the own handler unless a listener closed the dialogue.
  void Failed(const std::string& err);

 private:
  void OnClose() override;
  Task Run(std::shared_ptr<http::WebRequest> request);
  void SetBusy(bool busy);

  bool loggingIn_ = false;
};

}  // namespace orvane
