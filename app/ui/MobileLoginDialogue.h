#pragma once
// The phone visitor's login: phone number and password, the phone login request. A network
// or HTTP error fails with the request's error, another status than 200 with the answer,
// both without a prefix; a 200 answer without a usable token fails as well.
#include "app/server/ServerJson.h"
#include "app/ui/LoginDialogue.h"

namespace orvane {

class MobileLoginDialogue : public Cloneable<MobileLoginDialogue, LoginDialogue> {
 public:
  TextInput* userphoneInputField = nullptr;
  Event<const MobileLoginResponse&> onLoginSuccess;

  void RemapReferences(const ReferenceMap& map) override;

 protected:
  TextInput* UserIdInput() const override { return userphoneInputField; }
  std::shared_ptr<http::WebRequest> MakeRequest(const std::string& userId,
                                                const std::string& password) const override;
  void Finish(const http::WebRequest& request) override;
};

}  // namespace orvane
