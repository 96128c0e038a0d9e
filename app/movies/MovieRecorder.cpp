/*
 * Records body and colour frames from the sensor into a movie, then leads the operator through
 * uploading or saving it. The state goes from Idle to Recording to Saving and back to Idle, and it
 * decides which calls are accepted. Fixed updates add frames until the operator or the time limit
 * stops the recording; the movie is then thinned and a chain of yes/no questions starts. The
 * answers start upload or save tasks, whose callbacks either end in Idle or ask the next question.
 * The movie and its file name stay in place through this chain, so a retry uses the same data.
 */
#include "app/movies/MovieRecorder.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "app/host/AppEvents.h"
#include "app/server/AppData.h"
#include "app/server/Utils.h"
#include "app/server/VisitorPassword.h"
#include "app/ui/DialogueManager.h"
#include "app/ui/LoginAgain.h"
#include "app/ui/ProgressDialogue.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "engine/TextLabel.h"
#include "engine/Time.h"
#include "engine/graphics/Texture2D.h"
#include "kinect/KinectManager.h"
#include "kinect/sensors/k4a/Kinect4AzureInterface.h"
#include "platform/image/ImageCodec.h"

namespace orvane {
namespace {

// Bounds the search in GenerateFilename so that it ends even if every candidate is taken.
constexpr int kMaxNameCounter = 100000;

// localtime_r fills a local buffer, unlike localtime, whose shared result another call could
// overwrite.
std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

DialogueManager* Dialogues() { return DialogueManager::Instance(); }

// Without a dialogue manager the question is logged and neither answer runs.
void Ask(const std::string& question, std::function<void()> yes, std::function<void()> no) {
  if (DialogueManager* d = Dialogues()) {
    d->CreateYesNoDialogue(question, std::move(yes), std::move(no));
  } else {
    Log::Error("No dialogue manager for: " + question);
  }
}

}  // namespace

// Minutes and seconds, cut and not rounded: 125.7 gives "02:05". Negative and non-finite times
// show "00:00", and from 100 minutes on the first part simply grows, so 6000 gives "100:00".
std::string OrvaneMovieRecorder::TimerText(double elapsed) {
  if (!std::isfinite(elapsed) || elapsed < 0.0) elapsed = 0.0;
  const long minutes = static_cast<long>(std::trunc(elapsed / 60.0));
  const long seconds = static_cast<long>(std::trunc(std::fmod(elapsed, 60.0)));
  char text[48];
  std::snprintf(text, sizeof text, "%02ld:%02ld", minutes, seconds);
  return text;
}

// The manager may still be null here; StartRecording asks for it again.
void OrvaneMovieRecorder::Start() {
  fStartTime = Time::EngineTime();
  kinectManager = KinectManager::Instance();
  ShowButtons(false);
}

void OrvaneMovieRecorder::OnDestroy() {
  progressDialogue.Close();
  // Saving also covers open questions and a running file save, so the abort is requested even when
  // no upload is under way.
  if (RecorderState == MovieRecorderState::Saving) Utils::AbortExistingUpload();
}

void OrvaneMovieRecorder::SetStatus(const std::string& text) {
  if (statusInfo) statusInfo->SetText(text);
}

// The two buttons are shown in turn, never both; either may be unassigned.
void OrvaneMovieRecorder::ShowButtons(bool recording) {
  if (recorderButton) recorderButton->SetActive(!recording);
  if (stopRecorderButton) stopRecorderButton->SetActive(recording);
}

std::string OrvaneMovieRecorder::GenerateFilename() {
  const std::tm t = localClock ? localClock() : LocalNow();  // one reading for every part
  // The parts are not padded, so different times can give the same stem: 11 January and 1 November
  // both start with "111". tm_mon counts from 0, hence the + 1.
  const std::string stem = fileName + "_" + std::to_string(t.tm_mon + 1) + std::to_string(t.tm_mday) + "_" +
                           std::to_string(t.tm_hour) + std::to_string(t.tm_min) + std::to_string(t.tm_sec);
  std::string name = stem + fileExtension;
  for (int n = 2; n < kMaxNameCounter; ++n) {
    std::error_code ec;
    // Names already handed out count as taken even if no file was written for them. If the plain
    // name is taken, the next one tried ends in "_2". With the error code a failed lookup does not
    // throw and counts as free.
    if (!givenNames_.count(name) && !std::filesystem::exists(name, ec)) break;
    name = stem + "_" + std::to_string(n) + fileExtension;
  }
  givenNames_.insert(name);
  return name;
}

void OrvaneMovieRecorder::UpdateRecordingTimerUI() {
  if (timerText) timerText->SetText(TimerText(Time::EngineTime() - fStartTime));
}

// Accepted only in Idle, so the movie cannot be replaced while a question, upload or save still
// needs it. The state changes last, once the name, the movie and the start time are in place.
void OrvaneMovieRecorder::StartRecording() {
  if (RecorderState != MovieRecorderState::Idle) {
    Log::Info("Cannot start recording while not idle");
    return;
  }
  currentGeneratedFilename = GenerateFilename();
  ShowButtons(true);
  fStartTime = Time::EngineTime();
  UpdateRecordingTimerUI();
  // Every recording is a movie of its own; the one before was uploaded, saved or declined.
  currentMovie = std::make_shared<BodyAndImageMovie>();
  if (!kinectManager) kinectManager = KinectManager::Instance();
  if (kinectManager) {
    if (const auto* sd = kinectManager->GetSensorData(0)) {
      Log::Info("Color image width: " + std::to_string(sd->colorImageWidth));
    }
    for (int i = 0; i < kinectManager->GetSensorCount(); ++i) {
      const auto* sd = kinectManager->GetSensorData(i);
      // The first Azure Kinect found sets the camera mode, and sensors of other kinds are passed
      // over. The movie was just constructed, so its data is not null.
      if (auto* k4a = sd ? dynamic_cast<Kinect4AzureInterface*>(sd->sensorInterface) : nullptr) {
        currentMovie->data->colorCameraMode = static_cast<int32_t>(k4a->colorCameraMode);
        break;
      }
    }
  }
  SetStatus("Recording");
  RecorderState = MovieRecorderState::Recording;
  EmitEvent(events, "recording", {{"state", std::string("started")}});
}

void OrvaneMovieRecorder::FixedUpdate() {
  if (RecorderState != MovieRecorderState::Recording || !kinectManager || !kinectManager->IsInitialized()) return;
  // The limit is tested before a frame is added, so the update that passes it stops the recording
  // without adding one.
  if (Time::EngineTime() - fStartTime > VideoRecordingSettings::duration) {
    StopRecording();
    return;
  }
  UpdateRecordingTimerUI();
  currentMovie->AddFrame(GetAndBodyImageData());
}

BodyAndImageFrame OrvaneMovieRecorder::GetAndBodyImageData() {
  BodyAndImageFrame frame;
  if (kinectManager) {
    // Must run before the time stamp is set below, because tmpTime goes through this call and then
    // becomes the frame's time.
    tmpBodyData = kinectManager->GetBodyFrameData(tmpTime, ';');
    // No CPU-side colour image: the frame keeps its body line with empty image bytes.
    const Texture* image = kinectManager->GetColorImageTex(0);
    if (image && image->Width() > 0 && image->HasPixels() && !image->RawData().empty()) {
      // The scratch texture is kept between frames and made anew only when the image's size or
      // format changes.
      if (scratch_.Width() != image->Width() || scratch_.Height() != image->Height() ||
          scratch_.Format() != image->Format()) {
        scratch_ = Texture2D(image->Width(), image->Height(), image->Format());
      }
      // If the pixels cannot be loaded, the JPEG stays empty and the frame is still recorded.
      if (scratch_.LoadRawTextureData(image->RawData()))
        frame.colorFrameData = ImageCodec::EncodeToJPG(scratch_, kJpegQuality);
    }
  }
  frame.timeStamp = tmpTime;
  frame.bodyFrameData = tmpBodyData;
  // Without a reference position the root is (0, 0, 0).
  const Vector3 root = referencePosition ? referencePosition() : Vector3{};
  frame.rootPosition = {root.x, root.y, root.z};
  return frame;
}

void OrvaneMovieRecorder::StopRecording() {
  if (RecorderState != MovieRecorderState::Recording) {
    Log::Info("Cannot stop recording while not recording");
    return;
  }
  // Leaving Recording first makes a second stop request fail the test above and keeps FixedUpdate
  // from adding frames to the movie being thinned.
  RecorderState = MovieRecorderState::Saving;
  ShowButtons(false);
  SetStatus("Stopped, saving ...");
  const double seconds = Time::EngineTime() - fStartTime;
  EmitEvent(events, "recording",
            {{"state", std::string("stopped")},
             {"frames", std::int64_t{currentMovie->FrameCount()}},
             {"seconds", seconds}});
  // Here `quality` is the share of frames to keep, not a JPEG quality: at 0.5, 300 frames become
  // 150. The events before and after report both counts.
  currentMovie->CompressMovie(VideoRecordingSettings::quality);
  EmitEvent(events, "thinned", {{"frames", std::int64_t{currentMovie->FrameCount()}}});
  Ask("Upload video?", [this] { StartUpload(); }, [this] { CreateSaveDialogue(); });
}

// The last question of each path: a no ends in Idle, and the movie stays in memory until the next
// recording.
void OrvaneMovieRecorder::CreateSaveDialogue() {
  Ask(
      "Save video?", [this] { SaveMovie(); }, [this] { Finished("Idle"); });
}

void OrvaneMovieRecorder::Finished(const std::string& status) {
  RecorderState = MovieRecorderState::Idle;
  SetStatus(status);
}

void OrvaneMovieRecorder::CloseProgress() { progressDialogue.Close(); }

// Also the entry for a retry after a failure or a new login, so it sets the state and opens a new
// progress dialogue each time.
void OrvaneMovieRecorder::StartUpload() {
  RecorderState = MovieRecorderState::Saving;
  if (DialogueManager* d = Dialogues()) {
    progressDialogue = d->CreateProgressDialogue("Uploading", [] { Utils::AbortExistingUpload(); });
  }
  auto progress = [this](float p) {
    // The dialogue may be absent, so it is looked up for each report; the event is sent in either
    // case.
    if (auto* dialogue = progressDialogue.As<ProgressDialogue>()) dialogue->OnProgressUpdate(p);
    EmitEvent(events, "upload", {{"progress", static_cast<double>(p)}});
  };
  // The movie is passed by reference, as its unique_ptr member rules out a copy. The Saving state
  // protects it, because StartRecording, which replaces currentMovie, is refused until Idle.
  StartTask(Utils::MovieUploadHelper(
      *currentMovie, [this] { OnFailedToConnectForUpload(); }, [this](const std::string& e) { OnFailedToUpload(e); },
      [this] { OnUploaded(); }, progress));
}

// Uses the name chosen when the recording began, not one made at the time of saving.
void OrvaneMovieRecorder::SaveMovie() {
  RecorderState = MovieRecorderState::Saving;
  StartTask(Utils::MovieSaveHelper(
      *currentMovie, currentGeneratedFilename, [this](const std::string& path) { OnFileSaved(path); },
      [this] { OnFailedToSave(); }));
}

void OrvaneMovieRecorder::OnFailedToConnectForUpload() {
  CloseProgress();
  // A refused login is not a network fault: the operator is asked to log in and the upload is
  // tried again, or saving is offered.
  if (Utils::UploadWasUnauthorized()) {
    AskToLogInAgain([this] { StartUpload(); }, [this] { CreateSaveDialogue(); });
    return;
  }
  Ask(
      "Can't reach network, save video?", [this] { SaveMovie(); }, [this] { CreateSaveDialogue(); });
}

void OrvaneMovieRecorder::OnFailedToUpload(const std::string& err) {
  Log::Warning("Failed to upload: " + err);
  CloseProgress();
  Ask(
      "Failed to upload, retry?", [this] { StartUpload(); }, [this] { CreateSaveDialogue(); });
}

// Returns to Idle before the message and the password request, so a new recording need not wait
// for them. The request's callback holds a copy of `events` instead of `this`, since the recorder
// may be gone when the answer comes.
void OrvaneMovieRecorder::OnUploaded() {
  RecorderState = MovieRecorderState::Idle;
  CloseProgress();
  std::vector<EventField> fields;
  fields.push_back({"id", Utils::UploadedMediaId()});
  EmitEvent(events, "uploaded", std::move(fields));
  DialogueManager::ShowMessage("Uploaded successfully!");
  // On the engine: the request goes on when the operator leaves the screen.
  GetEngine()->StartTask(
      VisitorPassword::SendOnce([events = events](bool sent) { EmitEvent(events, "password", {{"sent", sent}}); }));
}

void OrvaneMovieRecorder::OnFileSaved(const std::string& filePath) {
  RecorderState = MovieRecorderState::Idle;
  // Kept in AppData, outside the recorder, so the path outlives this object.
  AppData::lastRecordedVideoPath = filePath;
  EmitEvent(events, "saved", {{"file", filePath}});
  SetStatus("Movie saved to " + filePath);
  DialogueManager::ShowMessage("Movie saved to " + filePath);
}

void OrvaneMovieRecorder::OnFailedToSave() {
  // The movie stays in memory until the next recording; the recorder is usable again.
  Finished("Idle");
  // Built from the intended name, because the failure callback passes no path.
  const std::string text = "Can't save the movie to " + currentGeneratedFilename;
  EmitEvent(events, "error", {{"message", text}});
  DialogueManager::ShowMessage(text);
}

// Without an engine this does nothing.
void OrvaneMovieRecorder::GoBack() {
  if (Engine* engine = GetEngine()) LoadScreenFromCallback(*engine, 0);
}

}  // namespace orvane
