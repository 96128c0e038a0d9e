#pragma once
// The booth's start screen: operator login, the event id, the garment catalogue download, a new
// or resumed visitor session (which switches to the recorder screen) and the upload of the last
// saved movie. Returning from the recorder skips the login and the download.
#include <memory>
#include <string>
#include <vector>

#include "app/garments/RawClothItemData.h"
#include "app/movies/BodyAndImageMovie.h"
#include "app/server/ServerJson.h"
#include "engine/Component.h"
#include "engine/Event.h"
#include "engine/Task.h"

namespace orvane {

class AppEvents;
class Button;
class SceneObject;
class TextLabel;

class PCLoginManager : public Cloneable<PCLoginManager> {
 public:
  SceneObject* loggedInObject = nullptr;
  TextLabel* usernameValue = nullptr;
  Button* resumeSessionButton = nullptr;
  Button* uploadLastVideoButton = nullptr;
  Button* cancelUploadButton = nullptr;
  Button* startNewSessionButton = nullptr;
  Button* logoutButton = nullptr;  // shown while logged in (under loggedInObject)
  TextLabel* uploadLastVideoProgressText = nullptr;
  TextLabel* statusText = nullptr;
  bool downloadClothes = true;
  AppEvents* events = nullptr;
  int recorderScreen = 1;

  void Start() override;
  void OnDestroy() override;

  // Ends the session: a held token is sent to the server's booth logout (then the "logout" event
  // with `ok`), the session is cleared and the login dialogue opens.
  void Logout();
  void OnLogoutClicked();
  void OnLoggedIn(const PCLoginResponse& res);
  void OnLoginStart(const std::string& userid);
  void OnLoginFailed(const std::string& err);
  Task GetEventId(std::string token);
  void OnReceivedEventId(int32_t eventId);
  void OnClothDownloadProgress(float progress);
  void OnClothesDownloaded(const std::vector<RawClothItemData>& list, bool downloaded);

  void OnStartNewSessionClicked();
  void OnResumeSessionClicked();
  void OnUploadLastVideoClicked();
  void OnCancelUploadClicked();
  void OnNewUserCreated(const std::string& phone, const std::string& email, const std::string& name);

  void UploadLastVideo();
  void OnUploadProgress(float progress);
  void OnUploadComplete();
  void OnUploadFailedToConnect();
  void OnUploadFailed(const std::string& res);

  bool IsUploading() const { return uploading_; }

 private:
  void UpdateButtons();
  void EndUpload(const std::string& message);
  void SetStatus(const std::string& text);

  bool downloading_ = false;
  bool uploading_ = false;
  std::shared_ptr<BodyAndImageMovie> uploadMovie_;
  ListenerId progressListener_ = 0;
  ListenerId doneListener_ = 0;
};

}  // namespace orvane
