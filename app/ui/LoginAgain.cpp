#include "app/ui/LoginAgain.h"

#include "app/server/AppData.h"
#include "app/ui/DialogueManager.h"
#include "engine/Log.h"

namespace orvane {

void AskToLogInAgain(std::function<void()> onLoggedIn, std::function<void()> onDeclined) {
  DialogueManager* manager = DialogueManager::Instance();
  if (!manager) {
    Log::Error(kLoginExpiredQuestion);
    if (onDeclined) onDeclined();
    return;
  }
  manager->CreateYesNoDialogue(
      kLoginExpiredQuestion,
      [onLoggedIn] {
        DialogueManager* m = DialogueManager::Instance();
        if (!m) return;
        m->CreatePCLoginDialogue(
            [onLoggedIn](const PCLoginResponse& res) {
              AppData::loginToken = res.api_token;
              if (onLoggedIn) onLoggedIn();
            },
            [](const std::string&) {}, [](const std::string& userid) { AppData::username = userid; });
      },
      std::move(onDeclined));
}

}  // namespace orvane
