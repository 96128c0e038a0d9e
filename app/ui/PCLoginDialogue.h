#pragma once
// The booth operator's login: e-mail and password, the booth login request. A network or
// HTTP error fails with "Network/Http error: " and the request's error, another status than
// 200 with "Not Ok: " and the answer; a 200 answer without a usable token fails as well.
#include "app/server/ServerJson.h"
#include "app/ui/LoginDialogue.h"

namespace orvane {

class PCLoginDialogue : public Cloneable<PCLoginDialogue, LoginDialogue> {
 public:
  TextInput* useridInputField = nullptr;
  Event<const PCLoginResponse&> onLoginSuccess;

  void OnloginClicked() { OnLoginClicked(); }
  void RemapReferences(const ReferenceMap& map) override;

 protected:
  TextInput* UserIdInput() const override { return useridInputField; }
  std::shared_ptr<http::WebRequest> MakeRequest(const std::string& userId,
                                                const std::string& password) const override;
  void Finish(const http::WebRequest& request) override;
};

}  // namespace orvane
