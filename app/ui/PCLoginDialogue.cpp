#include "app/ui/PCLoginDialogue.h"

#include "app/server/ServerRequests.h"
#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "engine/ui/TextInput.h"

namespace orvane {

std::shared_ptr<http::WebRequest> PCLoginDialogue::MakeRequest(const std::string& userId,
                                                               const std::string& password) const {
  return server::BoothLoginRequest(userId, password);
}

void PCLoginDialogue::Finish(const http::WebRequest& request) {
  // The dialogue shows the request's error; the log gets the server's reason too.
  if (request.IsHttpError()) Log::Warning("Login refused: " + server::FailureReason(request));
  if (request.IsNetworkError() || request.IsHttpError()) return Failed("Network/Http error: " + request.Error());
  if (request.ResponseCode() != 200) return Failed("Not Ok: " + request.Text());
  std::string error;
  const auto response = server::ReadBoothLogin(request, error);
  if (!response) return Failed("Not Ok: " + error);
  Succeeded([&] { onLoginSuccess.Invoke(*response); });
}

void PCLoginDialogue::RemapReferences(const ReferenceMap& map) {
  LoginDialogue::RemapReferences(map);
  map.RemapInPlace(useridInputField);
}

}  // namespace orvane
