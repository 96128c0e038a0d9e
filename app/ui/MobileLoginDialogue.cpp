#include "app/ui/MobileLoginDialogue.h"

#include "app/server/ServerRequests.h"
#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "engine/ui/TextInput.h"

namespace orvane {

std::shared_ptr<http::WebRequest> MobileLoginDialogue::MakeRequest(const std::string& userId,
                                                                   const std::string& password) const {
  return server::MobileLoginRequest(userId, password);
}

void MobileLoginDialogue::Finish(const http::WebRequest& request) {
  // The dialogue shows the request's error; the log gets the server's reason too.
  if (request.IsHttpError()) Log::Warning("Login refused: " + server::FailureReason(request));
  if (request.IsNetworkError() || request.IsHttpError()) return Failed(request.Error());
  if (request.ResponseCode() != 200) return Failed(request.Text());
  std::string error;
  const auto response = server::ReadMobileLogin(request, error);
  if (!response) return Failed(error);
  Succeeded([&] { onLoginSuccess.Invoke(*response); });
}

void MobileLoginDialogue::RemapReferences(const ReferenceMap& map) {
  LoginDialogue::RemapReferences(map);
  map.RemapInPlace(userphoneInputField);
}

}  // namespace orvane
