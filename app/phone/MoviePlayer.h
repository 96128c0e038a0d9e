#pragma once
// The phone's movie player: shows a try-on movie's frames on an image widget and hands each
// shown frame's body line and root position to the tracking manager in play mode, so the garment
// chosen on the screen is fitted to the recorded visitor in front of the recorded image.
// Frames follow the playback clock, at most one per fixed step; the movie loops by default.
// A movie that is missing, does not read or has no frames shows a message and the built-in
// default movie instead (once: a default that fails too leaves the player stopped).
#include <cstdint>
#include <memory>
#include <string>

#include "app/movies/BodyAndImageMovie.h"
#include "engine/Component.h"
#include "engine/Event.h"
#include "engine/graphics/Texture2D.h"
#include "math/Vector3.h"

namespace orvane {

class AppEvents;
class KinectManager;
class RawImage;
class SceneObject;
class TextLabel;

enum class MoviePlayerState : int32_t { Idle = 0, LoadingFile = 1, InitPlayer = 2, Playing = 3, Stopped = 4 };

const char* MoviePlayerStateName(MoviePlayerState state);

// The movie the player screen plays, set by the media library before it opens the player.
struct MobileMoviePlayerSceneParams {
  static inline std::string currentVideoPath;
};

class OrvaneMoviePlayer : public Cloneable<OrvaneMoviePlayer> {
 public:
  TextLabel* statusInfo = nullptr;
  RawImage* colorImage = nullptr;
  std::string defaultMoviePath = "DefaultMovie.bytes";  // a built-in resource
  SceneObject* playIcon = nullptr;
  bool loopVideo = true;
  // Hands frames to the tracking manager; a second player of the same movie leaves it to the first.
  bool drivesTracking = true;
  AppEvents* events = nullptr;  // "playing" (frame, frames) per shown frame, "error" (message)
  Event<> onPlayerStarted;
  Event<> onPlayerStopped;

  void Awake() override;
  void Update() override;
  void FixedUpdate() override;
  void RemapReferences(const ReferenceMap& map) override;

  void LoadMovie(const std::string& filePath);
  void PlayDefaultMovie();
  void InitPlayer();
  void ResetTimer();
  void UpdatePlayer();
  void UpdateSeek(int32_t newSeek);
  void OnMovieFinishedPlaying();
  void StopPlayer();
  void OnPlayPauseClicked();
  void PauseVideo();
  void ResumeVideo();
  // Shows frame `frame` (clamped to the movie) at once, hands it over, and plays on from it
  // (the clock on its time stamp). Nothing without frames.
  void SeekTo(int32_t frame);

  MoviePlayerState State() const { return playerState; }
  bool IsPaused() const { return isPaused; }
  int32_t Seek() const { return seek; }
  // The frame shown last, -1 before the first.
  int32_t ShownFrame() const { return shown_; }
  int32_t FrameCount() const { return currentMovie ? currentMovie->FrameCount() : 0; }
  float CurrentTime() const { return currentTime; }
  const Vector3& RootPosition() const { return tmpRootPos; }
  const Texture2D& FrameImage() const { return loaderTexture; }

 private:
  // The movie could not be played: the message, then the default movie unless it was the one.
  void Refuse(const std::string& why);
  KinectManager* Manager() const;

  MoviePlayerState playerState = MoviePlayerState::Idle;
  Texture2D loaderTexture;
  std::shared_ptr<BodyAndImageMovie> currentMovie;  // shared by copies of the component
  int32_t seek = 0;
  int32_t shown_ = -1;
  Vector3 tmpRootPos;
  float currentTime = 0.0f;
  bool isPaused = false;
  bool playingDefault_ = false;
};

}  // namespace orvane
