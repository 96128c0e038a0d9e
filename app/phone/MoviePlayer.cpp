/*
 * Plays a recorded movie through a small state machine. Update loads the file in Idle, prepares
 * the picture in InitPlayer and moves the clock in Playing, while FixedUpdate compares that clock
 * with the time stamp of the next frame and shows it when due. UpdateSeek is the one place a frame
 * goes to the screen and to the tracking manager, so normal playback, seeking and stopping all
 * pass through it. Load failures go to Refuse, which falls back to the default movie or ends in
 * Stopped.
 */
#include "app/phone/MoviePlayer.h"

#include <algorithm>
#include <exception>

#include "app/host/AppEvents.h"
#include "app/ui/DialogueManager.h"
#include "engine/Files.h"
#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "engine/TextLabel.h"
#include "engine/Time.h"
#include "engine/ui/Graphic.h"
#include "kinect/KinectManager.h"
#include "platform/image/ImageCodec.h"

namespace orvane {

const char* MoviePlayerStateName(MoviePlayerState state) {
  switch (state) {
    case MoviePlayerState::Idle: return "Idle";
    case MoviePlayerState::LoadingFile: return "LoadingFile";
    case MoviePlayerState::InitPlayer: return "InitPlayer";
    case MoviePlayerState::Playing: return "Playing";
    case MoviePlayerState::Stopped: return "Stopped";
  }
  return "Unknown";
}

namespace {
void SetStatus(TextLabel* label, const std::string& text) {
  if (label) label->SetText(text);
}
void Show(SceneObject* object, bool visible) {
  if (object) object->SetActive(visible);
}
}  // namespace

// Null for a player that does not drive tracking, so callers need just the one null check to cover
// both that case and a missing manager.
KinectManager* OrvaneMoviePlayer::Manager() const { return drivesTracking ? KinectManager::Instance() : nullptr; }

void OrvaneMoviePlayer::Awake() {
  if (drivesTracking) {
    if (KinectManager* manager = KinectManager::Instance()) {
      manager->EnablePlayMode(true);
    } else {
      Log::Error("The movie player found no tracking manager; the garment does not follow the movie");
    }
  }
  isPaused = false;
  Show(playIcon, false);
}

void OrvaneMoviePlayer::Update() {
  switch (playerState) {
    case MoviePlayerState::Idle:
      // The path is read here rather than in Awake, so it must be set before the first Update. A
      // replay after Stopped returns to Idle and reads it again.
      LoadMovie(MobileMoviePlayerSceneParams::currentVideoPath);
      break;
    case MoviePlayerState::InitPlayer:
      InitPlayer();
      break;
    case MoviePlayerState::Playing:
      currentTime += static_cast<float>(Time::FrameDuration());
      break;
    case MoviePlayerState::LoadingFile:
    case MoviePlayerState::Stopped:
      break;
  }
}

void OrvaneMoviePlayer::FixedUpdate() {
  if (playerState == MoviePlayerState::Playing) UpdatePlayer();
}

void OrvaneMoviePlayer::LoadMovie(const std::string& filePath) {
  if (playerState != MoviePlayerState::Idle) {
    Log::Info("Cannot load file if not Idle");
    return;
  }
  playerState = MoviePlayerState::LoadingFile;
  // Cleared for each new load, so that Refuse grants this movie its own single fallback to the
  // default.
  playingDefault_ = false;
  SetStatus(statusInfo, "Loading file: " + filePath);
  if (filePath.empty() || !Files::FileExists(filePath)) {
    Log::Info("Playing default movie because: Can't find file: " + filePath);
    PlayDefaultMovie();
    return;
  }
  auto movie = std::make_shared<BodyAndImageMovie>();
  try {
    movie->Load(filePath);
  } catch (const std::exception& e) {
    Log::Error("Can't read movie " + filePath + ": " + e.what());
    Refuse("The movie could not be read.");
    return;
  }
  if (movie->FrameCount() <= 0) {
    Log::Error("The movie " + filePath + " has no frames");
    Refuse("The movie has no frames.");
    return;
  }
  // Assigned after both checks, so a movie that failed to read or has no frames never becomes the
  // current one.
  currentMovie = std::move(movie);
  playerState = MoviePlayerState::InitPlayer;
  SetStatus(statusInfo, "Load successful: " + filePath);
}

void OrvaneMoviePlayer::Refuse(const std::string& why) {
  EmitEvent(drivesTracking ? events : nullptr, "error", {{"message", why}});
  if (drivesTracking) DialogueManager::ShowMessage(why);
  // Ends the mutual calls between Refuse and PlayDefaultMovie: the first failure finds the flag
  // false and tries the default, and a failure of the default finds it true and stops.
  if (playingDefault_) {
    // The default movie failed as well: nothing to play.
    currentMovie.reset();
    SetStatus(statusInfo, "No movie to play");
    Show(playIcon, true);
    playerState = MoviePlayerState::Stopped;
    return;
  }
  PlayDefaultMovie();
}

void OrvaneMoviePlayer::PlayDefaultMovie() {
  playerState = MoviePlayerState::LoadingFile;
  playingDefault_ = true;
  SetStatus(statusInfo, "Loading default movie");
  const auto bytes = Resources::LoadBytes(defaultMoviePath);
  if (!bytes) {
    Log::Error("The default movie " + defaultMoviePath + " is missing");
    Refuse("The default movie is missing.");
    return;
  }
  auto movie = std::make_shared<BodyAndImageMovie>();
  try {
    movie->Decode(*bytes);
  } catch (const std::exception& e) {
    Log::Error("Can't read the default movie: " + std::string(e.what()));
    Refuse("The default movie could not be read.");
    return;
  }
  if (movie->FrameCount() <= 0) {
    Refuse("The default movie has no frames.");
    return;
  }
  currentMovie = std::move(movie);
  playerState = MoviePlayerState::InitPlayer;
}

void OrvaneMoviePlayer::InitPlayer() {
  SetStatus(statusInfo, "Initializing player!");
  seek = 0;
  shown_ = -1;
  playerState = MoviePlayerState::Playing;
  loaderTexture = Texture2D(OrvaneData::ImageWidth, OrvaneData::ImageHeight, OrvaneData::ImageFormat);
  if (colorImage) {
    // The widget keeps a pointer to this member. UpdateSeek later assigns new pictures into the
    // same object, so the pointer stays valid as frames change.
    colorImage->texture = &loaderTexture;
    colorImage->uvRect = Rect(0.0f, 0.0f, 1.0f, 1.0f);
    colorImage->color = Color(1.0f, 1.0f, 1.0f, 1.0f);
  }
  SetStatus(statusInfo, "Playing!");
  ResetTimer();
  onPlayerStarted.Invoke();
}

void OrvaneMoviePlayer::ResetTimer() {
  // Starts at the first frame's own stamp, so a recording whose stamps begin at 5.0 does not wait
  // five seconds.
  currentTime = FrameCount() > 0 ? currentMovie->data->movieFrames.front().timeStamp : 0.0f;
}

void OrvaneMoviePlayer::UpdatePlayer() {
  if (isPaused) return;
  const int32_t count = FrameCount();
  if (count <= 0) return;
  // Here seek is the next frame to show, not the one on screen. With stamps 0.0, 0.1 and 0.2 and
  // the clock at 0.15, frame 1 is shown and seek becomes 2, which waits until the clock passes
  // 0.2.
  if (currentTime > currentMovie->data->movieFrames[static_cast<std::size_t>(seek % count)].timeStamp) {
    UpdateSeek(seek);
    seek = seek + 1;
    if (seek >= count) OnMovieFinishedPlaying();
  }
}

void OrvaneMoviePlayer::UpdateSeek(int32_t newSeek) {
  const int32_t count = FrameCount();
  if (count <= 0) return;  // nothing to show; the frame count is never divided by
  // Wraps in both directions. With 10 frames, 10 gives 0, and -1 gives -1 + 10 = 9, where a plain
  // remainder would leave a negative index.
  seek = ((newSeek % count) + count) % count;
  const BodyAndImageFrame& frame = currentMovie->data->movieFrames[static_cast<std::size_t>(seek)];
  KinectManager* manager = Manager();
  if (manager) manager->SetBodyFrameData(frame.bodyFrameData);
  // A frame whose image does not decode keeps the previous one on screen.
  Texture2D decoded;
  if (ImageCodec::LoadImage(decoded, std::span<const uint8_t>(frame.colorFrameData.data(), frame.colorFrameData.size()))) {
    loaderTexture = std::move(decoded);
  } else {
    Log::Warning("Frame " + std::to_string(seek) + " of the movie has no image that decodes; the last one stays");
  }
  tmpRootPos = Vector3(frame.rootPosition.x, frame.rootPosition.y, frame.rootPosition.z);
  if (manager) manager->SetAvatarRootPos(tmpRootPos);
  shown_ = seek;
  if (drivesTracking) {
    EmitEvent(events, "playing", {{"frame", std::int64_t{seek}}, {"frames", std::int64_t{count}}});
  }
}

void OrvaneMoviePlayer::OnMovieFinishedPlaying() {
  if (loopVideo) {
    seek = 0;
    ResetTimer();
  } else {
    StopPlayer();
  }
}

void OrvaneMoviePlayer::StopPlayer() {
  // Rewinds the picture and the tracked body to the first frame. This also emits "playing" for
  // frame 0 when the player drives tracking.
  UpdateSeek(0);
  ResetTimer();
  Show(playIcon, true);
  playerState = MoviePlayerState::Stopped;
  onPlayerStopped.Invoke();
}

void OrvaneMoviePlayer::OnPlayPauseClicked() {
  if (playerState == MoviePlayerState::Playing) {
    // Pausing keeps the state at Playing and sets just the flag, so callers must test both to tell
    // a paused player from a running one.
    if (isPaused) {
      ResumeVideo();
    } else {
      PauseVideo();
    }
  } else if (playerState == MoviePlayerState::Stopped) {
    isPaused = false;
    // Going back to Idle makes the next Update load the file again, which also retries after a
    // movie that could not be played.
    playerState = MoviePlayerState::Idle;
    Show(playIcon, false);
  }
}

void OrvaneMoviePlayer::PauseVideo() {
  isPaused = true;
  Show(playIcon, true);
}

void OrvaneMoviePlayer::ResumeVideo() {
  isPaused = false;
  Show(playIcon, false);
}

void OrvaneMoviePlayer::SeekTo(int32_t frame) {
  const int32_t count = FrameCount();
  if (count <= 0 || playerState != MoviePlayerState::Playing) return;
  frame = std::clamp(frame, 0, count - 1);
  UpdateSeek(frame);
  currentTime = currentMovie->data->movieFrames[static_cast<std::size_t>(frame)].timeStamp;
  // The frame is already on screen, so playback continues with the next one. In a movie of 10
  // frames, a request for 12 is clamped to 9, seek becomes 10, and the movie counts as finished:
  // it loops or stops.
  seek = frame + 1;
  if (seek >= count) OnMovieFinishedPlaying();
}

void OrvaneMoviePlayer::RemapReferences(const ReferenceMap& map) {
  map.RemapInPlace(statusInfo);
  map.RemapInPlace(colorImage);
  map.RemapInPlace(playIcon);
}

}  // namespace orvane
