/*
 * Runs the start screen from login to recorder or upload. A login leads to the event id, that
 * leads to the catalogue, and its arrival frees the button for a new visitor. Login, event and
 * visitor are kept in AppData, so they are still there when the operator comes back from the
 * recorder. The flags `downloading_` and `uploading_` belong to this screen, and UpdateButtons
 * derives the usable buttons from them and the login; call it after changing any of these.
 */
#include "app/booth/PCLoginManager.h"

#include <cmath>

#include "app/booth/BoothText.h"
#include "app/booth/CatalogueDownload.h"
#include "app/host/AppEvents.h"
#include "app/server/AppData.h"
#include "app/server/ServerRequests.h"
#include "app/server/Utils.h"
#include "app/ui/DialogueManager.h"
#include "app/ui/LoginAgain.h"
#include "engine/Engine.h"
#include "engine/Files.h"
#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "engine/TextLabel.h"
#include "engine/ui/Selectable.h"

namespace orvane {
namespace {

void Usable(Button* button, bool usable) {
  if (button) button->interactable = usable;
}

}  // namespace

void PCLoginManager::SetStatus(const std::string& text) {
  if (statusText) statusText->SetText(text);
}

// Attaches the handlers, then either takes up an existing login or asks for a new one. The
// download listeners are added first, because the login path may start the download.
void PCLoginManager::Start() {
  if (cancelUploadButton) cancelUploadButton->GetSceneObject()->SetActive(false);
  if (startNewSessionButton) startNewSessionButton->onClick.AddListener([this] { OnStartNewSessionClicked(); });
  if (resumeSessionButton) resumeSessionButton->onClick.AddListener([this] { OnResumeSessionClicked(); });
  if (uploadLastVideoButton) uploadLastVideoButton->onClick.AddListener([this] { OnUploadLastVideoClicked(); });
  if (cancelUploadButton) cancelUploadButton->onClick.AddListener([this] { OnCancelUploadClicked(); });
  if (logoutButton) logoutButton->onClick.AddListener([this] { OnLogoutClicked(); });
  // The download outlives this screen: follow it while the screen lives.
  CatalogueDownload& download = CatalogueDownload::Instance(*GetEngine());
  // The ids are kept for OnDestroy. The listeners capture `this` while the download object
  // outlives the screen, so one left behind would call into a destroyed manager.
  progressListener_ = download.OnProgress.AddListener([this](float p) { OnClothDownloadProgress(p); });
  doneListener_ = download.OnDownloaded.AddListener(
      [this](const std::vector<RawClothItemData>& list) { OnClothesDownloaded(list, true); });
  if (AppData::loggedIn && !AppData::loginToken.empty()) {
    // A kept login goes through OnLoggedIn like a fresh answer; `loggedIn` is already true there,
    // so the stored event is used without a new request.
    PCLoginResponse res;
    res.api_token = AppData::loginToken;
    OnLoggedIn(res);
  } else {
    Logout();
  }
}

void PCLoginManager::OnDestroy() {
  if (Engine* engine = GetEngine()) {
    CatalogueDownload& download = CatalogueDownload::Instance(*engine);
    download.OnProgress.RemoveListener(progressListener_);
    download.OnDownloaded.RemoveListener(doneListener_);
  }
}

// Ends the login and opens the login dialogue; Start also uses it when there is no login to take
// up. The server is told only if there is a token, and the local state is cleared without waiting
// for its answer.
void PCLoginManager::Logout() {
  if (!AppData::loginToken.empty()) {
    // The callback copies the events pointer instead of capturing `this`, so the answer needs
    // nothing from this manager.
    StartTask(Utils::LogoutBooth(AppData::loginToken, [events = events](bool ok) {
      EmitEvent(events, "logout", {{"ok", ok}});
    }));
  }
  AppData::loginToken.clear();
  AppData::username.clear();
  AppData::loggedIn = false;
  if (loggedInObject) loggedInObject->SetActive(false);
  UpdateButtons();
  if (DialogueManager* d = DialogueManager::Instance()) {
    d->CreatePCLoginDialogue([this](const PCLoginResponse& res) { OnLoggedIn(res); },
                             [this](const std::string& err) { OnLoginFailed(err); },
                             [this](const std::string& id) { OnLoginStart(id); });
  }
}

void PCLoginManager::OnLogoutClicked() {
  // Not while the catalogue comes or a movie goes up: both use the token.
  if (!AppData::loggedIn || downloading_ || uploading_) return;
  Logout();
}

// The name is stored when the login starts, because OnLoggedIn shows AppData::username and takes
// just the token from the answer.
void PCLoginManager::OnLoginStart(const std::string& userid) { AppData::username = userid; }

void PCLoginManager::OnLoginFailed(const std::string& err) {
  (void)err;  // logged by the dialogue; the reason is not shown
  EmitEvent(events, "login", {{"ok", false}});
}

void PCLoginManager::OnLoggedIn(const PCLoginResponse& res) {
  AppData::loginToken = res.api_token;
  if (usernameValue) usernameValue->SetText(AppData::username);
  // True on a return from the recorder, false after a new login, which still has to fetch its
  // event.
  if (AppData::loggedIn) {
    OnReceivedEventId(AppData::pcEventId);
    return;
  }
  EmitEvent(events, "login", {{"ok", true}});
  StartTask(GetEventId(AppData::loginToken));
}

// Fetches the events and passes the first one's id on. The token is taken by value, so the
// coroutine has its own copy across the wait, whatever happens to AppData::loginToken meanwhile.
Task PCLoginManager::GetEventId(std::string token) {
  auto request = server::BoothEventsRequest(token);
  request->Send();
  co_await *request;
  std::string error;
  const auto events = server::ReadBoothEvents(*request, error);
  // The default for both fallback cases: events with the ids 7 and 9 give 7, while an empty list
  // or a failed request gives 1.
  int32_t id = 1;
  // A failed request, an empty body and one that is not a JSON object all mean no event.
  if (!events) {
    Log::Warning("Booth events: " + error);
    DialogueManager::ShowMessage("Cannot get event id, using default event id");
  } else if (events->result.empty()) {
    DialogueManager::ShowMessage("Received no events, using default event id");
  } else {
    id = events->result.front().id;
  }
  OnReceivedEventId(id);
}

// Stores the event and decides where the garments come from: a running download, the list at hand
// or a new download. The branches need the old value of `loggedIn` to tell a return to this screen
// from a new login, so it must not be set before them.
void PCLoginManager::OnReceivedEventId(int32_t eventId) {
  AppData::pcEventId = eventId;
  EmitEvent(events, "event", {{"id", std::int64_t{eventId}}});
  CatalogueDownload& download = CatalogueDownload::Instance(*GetEngine());
  if (download.GetState() == CatalogueDownload::State::Running) {
    // Back from the recorder while the download runs: it goes on, nothing starts twice.
    downloading_ = true;
    SetStatus("Started downloading clothes ...");
    OnClothDownloadProgress(download.Progress());
  } else if (AppData::loggedIn) {
    OnClothesDownloaded(DownloadedAssets::items, false);
  } else if (downloadClothes) {
    // Set before Begin, so that OnClothesDownloaded has the last word on the flag even if it is
    // called before Begin returns.
    downloading_ = true;
    SetStatus("Started downloading clothes ...");
    download.Begin();
  } else {
    OnClothesDownloaded(DownloadedAssets::items, false);
  }
  AppData::loggedIn = true;
  if (loggedInObject) loggedInObject->SetActive(true);
  // Needed even if OnClothesDownloaded has just updated the buttons: on a new login it did so
  // while `loggedIn` was still false, which left them unusable.
  UpdateButtons();
}

void PCLoginManager::OnClothDownloadProgress(float progress) {
  // A progress of 1 does not clear the flag; that waits for OnClothesDownloaded, when the list
  // itself has arrived.
  if (progress < 1.0f) {
    downloading_ = true;
    UpdateButtons();
  }
  SetStatus("Cloth download progress: " + DefaultNumberText(progress));
}

void PCLoginManager::OnClothesDownloaded(const std::vector<RawClothItemData>& list, bool downloaded) {
  downloading_ = false;
  SetStatus("Cloth now available!");
  // The callers pass DownloadedAssets::items itself, so comparing the addresses avoids copying the
  // list onto itself.
  if (&list != &DownloadedAssets::items) DownloadedAssets::items = list;
  UpdateButtons();
  EmitEvent(events, "catalogue", {{"garments", static_cast<std::int64_t>(list.size())}, {"downloaded", downloaded}});
}

// A new visitor and a logout have to wait for both download and upload. Resuming a visitor and
// uploading the last movie wait for the upload alone, so they stay usable while the catalogue
// comes.
void PCLoginManager::UpdateButtons() {
  Usable(startNewSessionButton, AppData::loggedIn && !downloading_ && !uploading_);
  Usable(resumeSessionButton, AppData::loggedIn && !uploading_);
  Usable(uploadLastVideoButton, AppData::loggedIn && !uploading_);
  Usable(logoutButton, AppData::loggedIn && !downloading_ && !uploading_);
}

void PCLoginManager::OnStartNewSessionClicked() {
  if (DialogueManager* d = DialogueManager::Instance()) {
    d->CreateNewUserSessionDialogue(
        [this](const std::string& phone, const std::string& email, const std::string& name) {
          OnNewUserCreated(phone, email, name);
        });
  }
}

void PCLoginManager::OnNewUserCreated(const std::string& phone, const std::string& email, const std::string& name) {
  // The visitor is stored before the switch, since this screen's objects do not outlive it.
  AppData::canResumeSession = true;
  AppData::sessionUsername = name;
  AppData::sessionPhonenumber = phone;
  AppData::sessionEmail = email;
  EmitEvent(events, "visitor", {{"phone", phone}});
  LoadScreenFromCallback(*GetEngine(), recorderScreen);
}

void PCLoginManager::OnResumeSessionClicked() {
  // The button does not depend on a visitor being known, so an empty name is caught here and the
  // click does nothing.
  if (uploading_ || AppData::sessionUsername.empty()) return;
  LoadScreenFromCallback(*GetEngine(), recorderScreen);
}

void PCLoginManager::OnUploadLastVideoClicked() {
  if (uploading_) return;
  // An upload needs a visitor. A known one is used at once; otherwise the dialogue asks first and
  // the upload follows from its callback.
  if (!AppData::sessionUsername.empty()) {
    UploadLastVideo();
    return;
  }
  if (DialogueManager* d = DialogueManager::Instance()) {
    d->CreateNewUserSessionDialogue(
        [this](const std::string& phone, const std::string& email, const std::string& name) {
          AppData::sessionPhonenumber = phone;
          AppData::sessionEmail = email;
          AppData::sessionUsername = name;
          EmitEvent(events, "visitor", {{"phone", phone}});
          UploadLastVideo();
        });
  }
}

// Loads the last recorded movie, or the built-in one when that file does not exist, and starts the
// upload. A movie that cannot be read is reported before any flag changes, so there is nothing to
// undo.
void PCLoginManager::UploadLastVideo() {
  Log::Info("Started uploading");
  auto movie = std::make_shared<BodyAndImageMovie>();
  const std::string& path = AppData::lastRecordedVideoPath;
  try {
    std::error_code ec;
    if (Files::FileExists(path)) {
      movie->Load(path);
    } else {
      const auto bytes = Resources::LoadBytes(AppData::defaultMoviePath);
      if (!bytes) throw std::runtime_error("the built-in movie " + AppData::defaultMoviePath + " is missing");
      movie->Decode(*bytes);
    }
    if (!movie->data) throw std::runtime_error("it holds no movie");
  } catch (const std::exception& e) {
    // Refused before anything is sent; the buttons keep their state.
    const std::string text = "Cannot read the movie " + path + ": " + e.what();
    EmitEvent(events, "error", {{"message", text}});
    DialogueManager::ShowMessage(text);
    return;
  }
  // Held in a member, so that the movie outlives this function while the upload task works on it.
  // EndUpload lets it go.
  uploadMovie_ = std::move(movie);
  uploading_ = true;
  UpdateButtons();
  if (cancelUploadButton) cancelUploadButton->GetSceneObject()->SetActive(true);
  StartTask(Utils::MovieUploadHelper(
      *uploadMovie_, [this] { OnUploadFailedToConnect(); }, [this](const std::string& r) { OnUploadFailed(r); },
      [this] { OnUploadComplete(); }, [this](float p) { OnUploadProgress(p); }));
}

void PCLoginManager::OnUploadProgress(float progress) {
  if (uploadLastVideoProgressText) {
    // Cut off, not rounded: 0.429 shows 42% and 0.999 shows 99%, so 100% appears only when
    // progress reaches 1.
    uploadLastVideoProgressText->SetText("Uploading ... " + std::to_string(static_cast<int>(std::trunc(progress * 100))) +
                                         "%");
  }
  EmitEvent(events, "upload", {{"progress", static_cast<double>(progress)}});
}

// The common end of success and failure: it resets the flag, the movie and the widgets before
// showing the message. An empty message shows no dialogue.
void PCLoginManager::EndUpload(const std::string& message) {
  uploading_ = false;
  uploadMovie_.reset();
  if (uploadLastVideoProgressText) uploadLastVideoProgressText->SetText("");
  if (cancelUploadButton) cancelUploadButton->GetSceneObject()->SetActive(false);
  UpdateButtons();
  if (!message.empty()) DialogueManager::ShowMessage(message);
}

void PCLoginManager::OnUploadComplete() {
  EmitEvent(events, "uploaded", {{"id", Utils::UploadedMediaId()}});
  EndUpload("Upload Success !");
}

void PCLoginManager::OnUploadFailedToConnect() {
  // A refused login also arrives here. The upload is ended first, without a message, so that
  // UploadLastVideo can start afresh after the new login.
  if (Utils::UploadWasUnauthorized()) {
    EndUpload("");
    AskToLogInAgain([this] { UploadLastVideo(); }, [] {});
    return;
  }
  EndUpload("Failed to connect!");
}

void PCLoginManager::OnUploadFailed(const std::string& res) { EndUpload("Failed to upload: " + res); }

void PCLoginManager::OnCancelUploadClicked() {
  if (DialogueManager* d = DialogueManager::Instance()) {
    // Agreeing only asks for the abort. The flag and the cancel button change in EndUpload, which
    // the upload's own callbacks call.
    d->CreateYesNoDialogue("Cancel upload ?", [] { Utils::AbortExistingUpload(); }, nullptr);
  }
}

}  // namespace orvane
