#pragma once
// The phone's media library screen: the visitor's login, the list of their try-on movies with
// thumbnails (newest first), downloads into the data folder as "ID.bytes", and opening a
// downloaded movie in the player. A download is checked before it counts: the bytes must read
// as a movie with at least one frame, and only then replace the file (written to a side file
// and renamed), so a cut-off transfer or an error page is never shown as Downloaded and a new
// download replaces a bad file.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/server/ServerJson.h"
#include "engine/Component.h"
#include "engine/ObjectRef.h"
#include "engine/Task.h"
#include "engine/graphics/Texture2D.h"

namespace orvane {

namespace http {
class WebRequest;
}

class AppEvents;
class Button;
class Image;
class RawImage;
class SceneObject;
class TextLabel;

enum class VideoItemState : int32_t { Downloadable = 0, Downloading = 1, Downloaded = 2 };

struct VideoItemData {
  std::string videoId;
  VideoItemState state = VideoItemState::Downloadable;
  std::string videoLink;
  std::shared_ptr<Texture2D> thumbnail;
};

// "FOLDER/ID.bytes".
std::string VideoFilePathFor(const std::string& folder, const std::string& videoId);
// True when the file reads as a movie with at least one frame.
bool IsCompleteMovieFile(const std::string& path);
// The same for bytes in memory.
bool IsCompleteMovie(const std::vector<uint8_t>& bytes);

class AvailableVideoItem : public Cloneable<AvailableVideoItem> {
 public:
  RawImage* thumbnail = nullptr;
  TextLabel* titleText = nullptr;
  TextLabel* stateText = nullptr;
  Image* downloadingFillIcon = nullptr;  // fill amount = progress
  SceneObject* downloadingObject = nullptr;
  Button* downloadButton = nullptr;
  Button* openButton = nullptr;
  VideoItemData itemData;
  std::string dataFolder;        // where movies are kept
  AppEvents* events = nullptr;   // "download" (id, progress), "downloaded" (id, file), "error"
  std::function<void(const std::string& path)> openMovie;  // switches to the player

  std::string VideoFilePath() const { return VideoFilePathFor(dataFolder, itemData.videoId); }

  void Awake() override;
  void RemapReferences(const ReferenceMap& map) override;

  void Init(const PopulationItem& item);
  void SetVideoState(VideoItemState state);
  void RefreshVideoItemState();
  void OnClicked();
  void OnVideoDownloadProgress(float progress);
  void OnVideoDownloaded(std::vector<uint8_t> movieData);
  void OnFailedToDownload();

 private:
  Task LoadVideoThumb(std::string url);
};

class MobileLoginManager : public Cloneable<MobileLoginManager> {
 public:
  SceneObject* loggedInObject = nullptr;
  TextLabel* usernameValue = nullptr;
  SceneObject* availableVideosParent = nullptr;  // the list's content panel
  SceneObject* availableVideoTemplate = nullptr;  // inactive; holds an AvailableVideoItem
  SceneObject* EmptyItem = nullptr;               // inactive; placed after the movies
  std::string dataFolder;
  AppEvents* events = nullptr;  // "login" (ok), "media" (ids), "logout"
  std::function<void(const std::string& path)> openMovie;

  void Start() override;
  void RemapReferences(const ReferenceMap& map) override;

  void OnLoggedIn(const MobileLoginResponse& response);
  void Logout();
  void OnLoginStart(const std::string& userId);
  void OnLoginFailed(const std::string&) { EmitLogin(false); }
  void PopulateItems(const std::string& jsonStr);

  // The entries that still live, in list order.
  std::vector<AvailableVideoItem*> Items() const;

 private:
  Task PopulateHelper(std::uint64_t generation);
  void ClearItems();
  void EmitLogin(bool ok);

  std::vector<ObjectRef<SceneObject>> availableVideoObjects;
  ObjectRef<SceneObject> emptyEntry_;
  std::shared_ptr<http::WebRequest> mediaRequest_;
  TaskHandle populate_;
  std::uint64_t generation_ = 0;  // a new login or a logout makes answers of older ones stale
};

}  // namespace orvane
