/*
 * Shows a logged-in user's movies on the phone, downloads them and hands finished files to the
 * openMovie callback. A login stores the session in AppData and starts a task that fetches the
 * media list; each entry of the answer becomes a clone of a template item, which then runs its own
 * download, check and save. An item's state decides what a click does, and it reaches Downloaded
 * only with a movie that decodes and has frames. A generation counter, raised by each login and
 * logout, makes a list that arrives late for an old session be ignored.
 */
#include "app/phone/MediaLibrary.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

#include "app/host/AppEvents.h"
#include "app/server/AppData.h"
#include "app/server/ServerRequests.h"
#include "app/server/Utils.h"
#include "app/ui/DialogueManager.h"
#include "engine/Engine.h"
#include "engine/Files.h"
#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "engine/TextLabel.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/ScrollList.h"
#include "platform/http/WebRequest.h"
#include "platform/image/ImageCodec.h"

namespace orvane {

// Folder `media` and id 42 give media/42.bytes.
std::string VideoFilePathFor(const std::string& folder, const std::string& videoId) {
  return folder + "/" + videoId + ".bytes";
}

// Decodes the whole file, so the cost grows with the movie's size. A missing file, a decoding
// error and a movie with no frames all count as incomplete.
bool IsCompleteMovieFile(const std::string& path) {
  if (!Files::FileExists(path)) return false;
  try {
    BodyAndImageMovie movie;
    movie.Load(path);
    return movie.FrameCount() > 0;
  } catch (const std::exception&) {
    return false;
  }
}

// The same test on bytes still in memory, which lets a download be refused before it touches the
// disk.
bool IsCompleteMovie(const std::vector<uint8_t>& bytes) {
  try {
    BodyAndImageMovie movie;
    movie.Decode(std::span<const uint8_t>(bytes));
    return movie.FrameCount() > 0;
  } catch (const std::exception&) {
    return false;
  }
}

// ---- AvailableVideoItem ----

void AvailableVideoItem::Awake() {
  if (auto* button = GetSceneObject()->GetComponent<Button>()) button->onClick.AddListener([this] { OnClicked(); });
  if (downloadButton) downloadButton->onClick.AddListener([this] {
      if (itemData.state == VideoItemState::Downloadable) OnClicked();
    });
  if (openButton) openButton->onClick.AddListener([this] {
      if (itemData.state == VideoItemState::Downloaded) OnClicked();
    });
  SetVideoState(VideoItemState::Downloadable);
}

void AvailableVideoItem::Init(const PopulationItem& item) {
  itemData.videoId = std::to_string(item.id);
  itemData.videoLink = item.file_url;
  if (titleText) {
    // For id 42, an event titled Gala gives "Gala #42", and an empty title gives "Movie 42".
    titleText->SetText(item.event_title.empty() ? "Movie " + itemData.videoId
                                                : item.event_title + " #" + itemData.videoId);
  }
  if (!item.thumb_url.empty()) StartTask(LoadVideoThumb(item.thumb_url));
  RefreshVideoItemState();
}

// The state changes here and nowhere else in the item, which keeps widgets and state in step.
// While downloading, both inner buttons are off.
void AvailableVideoItem::SetVideoState(VideoItemState state) {
  itemData.state = state;
  if (downloadingObject) downloadingObject->SetActive(state == VideoItemState::Downloading);
  if (downloadButton) downloadButton->interactable = state == VideoItemState::Downloadable;
  if (openButton) openButton->interactable = state == VideoItemState::Downloaded;
  if (stateText) {
    stateText->SetText(state == VideoItemState::Downloaded    ? "Downloaded"
                       : state == VideoItemState::Downloading ? "Downloading"
                                                              : "Not downloaded");
  }
}

void AvailableVideoItem::RefreshVideoItemState() {
  // Only a file that reads as a whole movie counts as downloaded.
  if (itemData.state != VideoItemState::Downloading && IsCompleteMovieFile(VideoFilePath())) {
    SetVideoState(VideoItemState::Downloaded);
  } else {
    // Keeps the state and only applies it to the widgets again, so this method can raise an item
    // to Downloaded but never lowers it.
    SetVideoState(itemData.state);
  }
}

// The url is taken by value because the coroutine still reads it after the await, when a caller's
// string may be gone. A failure costs the item its picture and nothing more.
Task AvailableVideoItem::LoadVideoThumb(std::string url) {
  auto request = http::WebRequest::Get(url);
  request->Send();
  co_await *request;
  if (request->IsNetworkError() || request->IsHttpError()) {
    Log::Warning("Can't download thumb: " + url);
    co_return;
  }
  auto image = std::make_shared<Texture2D>();
  if (!ImageCodec::LoadImage(*image, request->Bytes())) {
    Log::Warning("The thumbnail " + url + " does not decode; the entry shows no image");
    co_return;
  }
  // The item has to hold the image, since the widget gets only a raw pointer to it.
  itemData.thumbnail = std::move(image);
  if (thumbnail) thumbnail->texture = itemData.thumbnail.get();
}

void AvailableVideoItem::OnClicked() {
  switch (itemData.state) {
    case VideoItemState::Downloaded:
      if (openMovie) openMovie(VideoFilePath());
      break;
    case VideoItemState::Downloading:
      break;
    case VideoItemState::Downloadable:
      // Set before the task starts, so that a second click is ignored and the outcome set by a
      // callback is not overwritten afterwards.
      SetVideoState(VideoItemState::Downloading);
      if (downloadingFillIcon) downloadingFillIcon->SetFillAmount(0.0f);
      StartTask(Utils::MovieDownloadHelper(
          itemData.videoLink, [this](std::vector<uint8_t> bytes) { OnVideoDownloaded(std::move(bytes)); },
          [this](float p) { OnVideoDownloadProgress(p); }, [this] { OnFailedToDownload(); }));
      break;
  }
}

void AvailableVideoItem::OnVideoDownloadProgress(float progress) {
  if (downloadingFillIcon) downloadingFillIcon->SetFillAmount(progress);
  EmitEvent(events, "download", {{"id", itemData.videoId}, {"progress", static_cast<double>(progress)}});
}

void AvailableVideoItem::OnFailedToDownload() {
  Log::Warning("The download of movie " + itemData.videoId + " failed");
  EmitEvent(events, "error", {{"message", "The download of movie " + itemData.videoId + " failed"}});
  // Downloading has to be left first, because RefreshVideoItemState() skips the file check in that
  // state. If a complete file is on disk after all, the item then becomes Downloaded.
  SetVideoState(VideoItemState::Downloadable);
  RefreshVideoItemState();
}

void AvailableVideoItem::OnVideoDownloaded(std::vector<uint8_t> movieData) {
  // Fills the icon before the bytes are checked, so progress 1 means received; the later
  // "downloaded" event means saved.
  OnVideoDownloadProgress(1.0f);
  const std::string path = VideoFilePath();
  if (!IsCompleteMovie(movieData)) {
    Log::Warning("The download of movie " + itemData.videoId + " is not a complete movie; nothing was saved");
    EmitEvent(events, "error", {{"message", "The download of movie " + itemData.videoId + " is not a complete movie"}});
    DialogueManager::ShowMessage("The movie did not download completely.");
    SetVideoState(VideoItemState::Downloadable);
    return;
  }
  // The side file is renamed over a bad file left by an earlier try.
  if (!Files::CreateFolder(dataFolder) || !Files::WriteAllBytes(path, movieData)) {
    Log::Error("Can't save video " + path + ": " + std::strerror(errno));
    EmitEvent(events, "error", {{"message", "Can't save video"}});
    DialogueManager::ShowMessage("Can't save video");
    SetVideoState(VideoItemState::Downloadable);
    return;
  }
  Log::Info("Video Saved to: " + path);
  SetVideoState(VideoItemState::Downloaded);
  EmitEvent(events, "downloaded", {{"id", itemData.videoId}, {"file", path}});
}

// A widget pointer added to this class needs its line here too, or it keeps its old target while
// the others are remapped.
void AvailableVideoItem::RemapReferences(const ReferenceMap& map) {
  map.RemapInPlace(thumbnail);
  map.RemapInPlace(titleText);
  map.RemapInPlace(stateText);
  map.RemapInPlace(downloadingFillIcon);
  map.RemapInPlace(downloadingObject);
  map.RemapInPlace(downloadButton);
  map.RemapInPlace(openButton);
}

// ---- MobileLoginManager ----

void MobileLoginManager::Start() {
  availableVideoObjects.clear();
  // A session kept in AppData is replayed through OnLoggedIn() and emits no "login" event. Without
  // one, Logout() doubles as the way to the login dialogue.
  if (AppData::loggedIn && !AppData::loginToken.empty()) {
    MobileLoginResponse response;
    response.api_token = AppData::loginToken;
    response.user = AppData::mobileUser;
    OnLoggedIn(response);
  } else {
    Logout();
  }
}

void MobileLoginManager::EmitLogin(bool ok) { EmitEvent(events, "login", {{"ok", ok}}); }

void MobileLoginManager::OnLoggedIn(const MobileLoginResponse& response) {
  AppData::loginToken = response.api_token;
  AppData::loggedIn = true;
  AppData::mobileUser = response.user;
  // Without a user record, the name typed at login is shown, as OnLoginStart() stored it.
  if (usernameValue) usernameValue->SetText(response.user ? response.user->name : AppData::username);
  if (loggedInObject) loggedInObject->SetActive(true);
  ClearItems();
  populate_.Cancel();
  // The task gets the raised number by value. If it runs as 1 and a logout raises the counter to
  // 2, it finds 1 != 2 when it resumes and stops.
  populate_ = StartTask(PopulateHelper(++generation_));
}

void MobileLoginManager::Logout() {
  // Read before the session is cleared, so that a start without a session emits no "logout".
  const bool wasLoggedIn = AppData::loggedIn;
  // Started while AppData still holds the token that is cleared further down.
  StartTask(Utils::LogoutMobile());
  // A media list still on its way is dropped: its answer belongs to the old session.
  ++generation_;
  populate_.Cancel();
  if (mediaRequest_) mediaRequest_->Abort();
  mediaRequest_.reset();
  AppData::loginToken.clear();
  AppData::username.clear();
  AppData::loggedIn = false;
  AppData::mobileUser.reset();
  if (loggedInObject) loggedInObject->SetActive(false);
  if (DialogueManager* dialogues = DialogueManager::Instance()) {
    dialogues->CreateMobileLoginDialogue([this](const MobileLoginResponse& r) {
          EmitLogin(true);
          OnLoggedIn(r);
        },
        [this](const std::string& e) { OnLoginFailed(e); }, [this](const std::string& id) { OnLoginStart(id); });
  } else {
    Log::Error("The media library has no dialogue manager for the login");
  }
  ClearItems();
  if (wasLoggedIn) EmitEvent(events, "logout");
}

void MobileLoginManager::OnLoginStart(const std::string& userId) { AppData::username = userId; }

Task MobileLoginManager::PopulateHelper(std::uint64_t generation) {
  auto request = server::MobileMediaRequest(AppData::loginToken);
  // The member lets Logout() abort the request, while the local copy keeps it alive across the
  // await even after the member is reset.
  mediaRequest_ = request;
  request->Send();
  co_await *request;
  // Has to come before the reset below: a stale task would otherwise drop the request of the
  // session that replaced it.
  if (generation != generation_) co_return;  // logged out or in again meanwhile
  mediaRequest_.reset();
  if (request->IsNetworkError() || request->IsHttpError()) {
    Log::Warning("Can't connect: " + request->Error());
    EmitEvent(events, "error", {{"message", "Cannot connect, Network/Http error!"}});
    DialogueManager::ShowMessage("Cannot connect, Network/Http error!");
    co_return;
  }
  // Only 200 goes on to the list; any other code that passed the check above ends here with a
  // message.
  if (request->ResponseCode() != 200) {
    Log::Warning("Response not ok: " + std::to_string(request->ResponseCode()));
    EmitEvent(events, "error", {{"message", "Cannot get data: " + request->Error()}});
    DialogueManager::ShowMessage("Cannot get data: " + request->Error());
    co_return;
  }
  Log::Info("Data received, populating.");
  PopulateItems(request->Text());
}

void MobileLoginManager::PopulateItems(const std::string& jsonStr) {
  ClearItems();
  auto response = ParseJsonRecord<MobileMediaResponse>(jsonStr);
  if (!response) {
    Log::Warning("The media list is not JSON: nothing listed");
    // An empty answer lets the rest run as usual: the old entries are gone, the trailing entry is
    // still added and "media" goes out with no ids.
    response.emplace();
  }
  // Newest first: the server's ids grow with each upload.
  std::stable_sort(response->result.begin(), response->result.end(),
                   [](const PopulationItem& a, const PopulationItem& b) { return a.id > b.id; });
  // Collects the ids that were really listed, in display order: an answer with 3, 7 and 5 gives
  // "7,5,3". Without a template or a parent it stays empty.
  std::string ids;
  if (availableVideoTemplate && availableVideosParent) {
    for (const PopulationItem& item : response->result) {
      SceneObject* entry = InstantiateInto(*availableVideoTemplate, *availableVideosParent);
      auto* video = entry ? entry->GetComponent<AvailableVideoItem>() : nullptr;
      if (!video) continue;
      // Set before Init(), which ends by looking for the movie's file.
      video->dataFolder = dataFolder;
      video->events = events;
      video->openMovie = openMovie;
      video->Init(item);
      availableVideoObjects.emplace_back(entry);
      ids += (ids.empty() ? "" : ",") + video->itemData.videoId;
    }
    // Added after the movies, and so last in the list, whether or not there are any.
    if (EmptyItem) emptyEntry_ = InstantiateInto(*EmptyItem, *availableVideosParent);
  }
  EmitEvent(events, "media", {{"ids", ids}});
}

std::vector<AvailableVideoItem*> MobileLoginManager::Items() const {
  std::vector<AvailableVideoItem*> out;
  for (const auto& o : availableVideoObjects) {
    // An entry may have been destroyed elsewhere since it was listed; its handle then gives null
    // and it is left out.
    if (SceneObject* entry = o.Get()) {
      if (auto* item = entry->GetComponent<AvailableVideoItem>()) out.push_back(item);
    }
  }
  return out;
}

// Runs at login, at logout and again before a new list is filled in, so entries of two sessions
// never mix.
void MobileLoginManager::ClearItems() {
  for (const auto& o : availableVideoObjects) Destroy(o.Get());
  availableVideoObjects.clear();
  // The trailing entry goes too, so it does not pile up across logins.
  Destroy(emptyEntry_.Get());
  emptyEntry_ = nullptr;
}

void MobileLoginManager::RemapReferences(const ReferenceMap& map) {
  map.RemapInPlace(loggedInObject);
  map.RemapInPlace(usernameValue);
  map.RemapInPlace(availableVideosParent);
  map.RemapInPlace(availableVideoTemplate);
  map.RemapInPlace(EmptyItem);
}

}  // namespace orvane
