#pragma once
// The booth's movie recorder: one frame per fixed step while recording (the tracking
// manager's body-frame text, a JPEG of the colour image, the reference position), a stop after
// the duration, on the stop button or when the last user leaves, thinning by the quality
// setting, then the chain of yes/no dialogues to upload or save the movie.
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "app/movies/BodyAndImageMovie.h"
#include "app/ui/Dialogue.h"
#include "engine/Component.h"
#include "math/Vector3.h"

namespace orvane {

class AppEvents;
class KinectManager;
class SceneObject;
class TextLabel;

enum class MovieRecorderState : int32_t { Idle = 0, Recording = 1, Saving = 2 };

// Shared by every screen for the life of the process; the app copies its settings in at start.
struct VideoRecordingSettings {
  static inline float quality = 1.0f;   // ratio handed to CompressMovie
  static inline int32_t duration = 30;  // seconds
};

class OrvaneMovieRecorder : public Cloneable<OrvaneMovieRecorder> {
 public:
  // Settings.
  std::string fileName = "Movie";        // first part of every generated name; may hold a folder
  std::string fileExtension = ".bytes";  // last part
  SceneObject* recorderButton = nullptr;
  SceneObject* stopRecorderButton = nullptr;
  TextLabel* timerText = nullptr;
  TextLabel* statusInfo = nullptr;
  // World position of the reference avatar, recorded as each frame's root (zero without one).
  std::function<Vector3()> referencePosition;
  AppEvents* events = nullptr;  // may be null
  // Local time for file names (a test sets it); the system's local clock by default.
  std::function<std::tm()> localClock;

  MovieRecorderState RecorderState = MovieRecorderState::Idle;
  std::string currentGeneratedFilename;

  static constexpr int kJpegQuality = 75;

  void Start() override;
  void FixedUpdate() override;
  void OnDestroy() override;

  void StartRecording();
  void StopRecording();
  BodyAndImageFrame GetAndBodyImageData();
  // fileName + "_{month}{day}_{hour}{minute}{second}" + fileExtension from one reading of the
  // clock; "_2", "_3", ... before the extension when that name exists or was given out already.
  std::string GenerateFilename();
  void UpdateRecordingTimerUI();
  void CreateSaveDialogue();
  void OnStarteRecordClicked() { StartRecording(); }
  void OnStopRecordClicked() { StopRecording(); }
  void GoBack();

  void OnFailedToConnectForUpload();
  void OnFailedToUpload(const std::string& err);
  void OnUploaded();
  void OnFileSaved(const std::string& filePath);
  void OnFailedToSave();

  BodyAndImageMovie& CurrentMovie() { return *currentMovie; }
  // "{0:D2}:{1:D2}" of whole minutes and seconds.
  static std::string TimerText(double elapsedSeconds);

 private:
  void StartUpload();
  void SaveMovie();
  void SetStatus(const std::string& text);
  void ShowButtons(bool recording);
  void Finished(const std::string& status);
  void CloseProgress();

  KinectManager* kinectManager = nullptr;
  std::shared_ptr<BodyAndImageMovie> currentMovie = std::make_shared<BodyAndImageMovie>();
  float tmpTime = 0.0f;
  double fStartTime = 0.0;
  std::string tmpBodyData;
  DialogueHandle progressDialogue;
  std::set<std::string> givenNames_;
  Texture2D scratch_;  // the colour image as the JPEG encoder takes it
};

}  // namespace orvane
