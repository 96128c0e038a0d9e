// The movie recorder on a tracking manager fed by a scripted sensor, with the dialogues of a
// screen: the stop at the duration, thinning, the dialogue chain, saving and the users.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/booth/RecorderScreen.h"
#include "app/host/AppEvents.h"
#include "app/movies/MovieRecorder.h"
#include "app/server/AppData.h"
#include "app/ui/YesNoDialogue.h"
#include "engine/TextLabel.h"
#include "kinect/KinectManager.h"
#include "kinect/sensors/ScriptedBodyInterface.h"
#include "kinect/tracking_fixture.h"
#include "ui/DialogueScreen.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::MakeBody;

// Records movies from scripted body frames and checks the recorder's state, its events and the
// saved files. The constructor builds sensor, manager and screen; OpenRecorder adds the recorder
// and the component that watches the users, separately, so that a test can let a visitor arrive
// first. Frame publishes bodies and steps the scene, which moves the recording on, and once it has
// stopped Answer works through the upload and save questions. The duration and quality are static
// settings shared with other tests, so the destructor puts them back.
class RecorderTest : public ::testing::Test {
 protected:
  RecorderTest() {
    sensor = scene.AddSensor<ScriptedBodyInterface>();
    manager = scene.AddManager();
    // With no polling thread, the frames a test publishes do not depend on thread timing.
    manager->pollFramesInThread = false;
    manager->consoleLogMessages = false;
    scene.Start();
    // A Frame of 0.1 s spans three of these steps, and the recorder takes one movie frame per
    // step, so five calls record about 15 frames.
    scene.engine.SetFixedStep(1.0 / 30.0);
    testing::BuildScreen(scene.engine);
    folder = scene.dataDir / "movies";
    fs::create_directories(folder);
    VideoRecordingSettings::duration = 1;
    VideoRecordingSettings::quality = 1.0f;
  }
  ~RecorderTest() override {
    VideoRecordingSettings::duration = 30;
    VideoRecordingSettings::quality = 1.0f;
  }

  // The recorder and the screen manager that follows the users.
  void OpenRecorder() {
    SceneObject* o = scene.engine.CreateObject("Recorder");
    // Kept inactive while the file name, events, clock and recorder pointer are set, so the
    // components do not become active half wired.
    o->SetActive(false);
    recorder = o->AddComponent<OrvaneMovieRecorder>();
    recorder->fileName = (folder / "Movie").string();
    recorder->events = &events;
    // A fixed clock makes the file name predictable: month 11 counts from 0 and is written as 12,
    // and the numbers are not padded, which gives 127_953.
    recorder->localClock = [] {
      std::tm t{};
      t.tm_mon = 11;  // 7 December, 09:05:03
      t.tm_mday = 7;
      t.tm_hour = 9;
      t.tm_min = 5;
      t.tm_sec = 3;
      return t;
    };
    screen = o->AddComponent<PCMovieRecorderManager>();
    screen->movieRecorder = recorder;
    o->SetActive(true);
    Frame({});
  }
  void Frame(std::vector<KinectInterop::BodyData> bodies, double seconds = 0.1) {
    // The time stamp is a plain counter, so successive frames differ even when their bodies are
    // the same.
    sensor->PublishBodyFrame(std::move(bodies), ++frameTime);
    scene.Step(seconds);
  }
  void Frames(int n, bool user) {
    // The same body id and position in each frame stand for one visitor who stays, not several
    // arriving.
    for (int i = 0; i < n; ++i) Frame(user ? std::vector{MakeBody(7, {0, 0, 2})} : std::vector<KinectInterop::BodyData>{});
  }
  // Answers the newest yes/no dialogue; false without one.
  bool Answer(const std::string& question, bool yes) {
    auto dialogues = scene.engine.FindObjectsOfType<YesNoDialogue>();
    if (dialogues.empty()) return false;
    YesNoDialogue* d = dialogues.back();
    // A wrong question is recorded as a failure, but the dialogue is still answered so the test
    // can go on.
    EXPECT_EQ(d->dialogueMessage->GetText(), question);
    yes ? d->OnAcceptClicked() : d->OnRejectClicked();
    // A step of zero seconds handles what the answer set off without moving the time, so the
    // following question can be answered by the next call.
    scene.Step(0.0);
    return true;
  }

  testing::TrackingScene scene;
  ScriptedBodyInterface* sensor = nullptr;
  KinectManager* manager = nullptr;
  OrvaneMovieRecorder* recorder = nullptr;
  PCMovieRecorderManager* screen = nullptr;
  fs::path folder;
  uint64_t frameTime = 0;
  EventLinePrinter events{nullptr, [] { return 0.0; }};
};

TEST_F(RecorderTest, ARecordingStopsAtTheDurationAndIsThinnedByTheQuality) {
  OpenRecorder();
  Frames(2, true);
  // Set before the start; 0.5 keeps about half of the frames recorded.
  VideoRecordingSettings::quality = 0.5f;
  recorder->StartRecording();
  const double start = scene.engine.Time();
  // No stop is requested: 1.5 s of frames passes the duration of 1 s, and the recorder has to end
  // by itself.
  Frames(15, true);  // 1.5 s of frames
  ASSERT_EQ(recorder->RecorderState, MovieRecorderState::Saving);
  // One frame per 1/30 s step up to the first step more than 1 s after the start: 30 (within a
  // step's rounding), halved.
  EXPECT_NEAR(recorder->CurrentMovie().FrameCount(), 15, 1);
  const auto& frames = recorder->CurrentMovie().data->movieFrames;
  for (std::size_t i = 1; i < frames.size(); ++i) EXPECT_GT(frames[i].timeStamp, frames[i - 1].timeStamp);
  EXPECT_GE(frames.front().timeStamp, start);
  EXPECT_TRUE(frames.front().colorFrameData.empty()) << "no colour image: the frame keeps its body line only";
  EXPECT_FALSE(frames.front().bodyFrameData.empty());
  const std::vector<std::string> expected = {"recording", "recording", "thinned"};
  EXPECT_EQ(events.Names(), expected);
  // The questions come in a fixed order, upload and then save, and refusing both leads back to
  // idle.
  EXPECT_TRUE(Answer("Upload video?", false));
  EXPECT_TRUE(Answer("Save video?", false));
  EXPECT_EQ(recorder->RecorderState, MovieRecorderState::Idle);
}

TEST_F(RecorderTest, EveryRecordingIsANewMovieSavedUnderANameOfItsOwn) {
  OpenRecorder();
  Frames(2, true);
  std::vector<std::string> saved;
  for (int take = 0; take < 2; ++take) {
    recorder->StartRecording();
    // Five frames give about 15 movie frames and three give about 9; a movie carried over from the
    // first take would show about 24 in the second.
    Frames(take == 0 ? 5 : 3, true);
    recorder->StopRecording();
    EXPECT_TRUE(Answer("Upload video?", false));
    EXPECT_TRUE(Answer("Save video?", true));
    ASSERT_EQ(recorder->RecorderState, MovieRecorderState::Idle) << "saved";
    // Read after each take, because the next save replaces this path.
    saved.push_back(AppData::lastRecordedVideoPath);
  }
  // The clock reads the same for both: the second name gets a counter instead of overwriting.
  EXPECT_EQ(saved[0], (folder / "Movie_127_953.bytes").string());
  EXPECT_EQ(saved[1], (folder / "Movie_127_953_2.bytes").string());
  BodyAndImageMovie first, second;
  first.Load(saved[0]);
  second.Load(saved[1]);
  EXPECT_NEAR(first.FrameCount(), 15, 1);
  EXPECT_NEAR(second.FrameCount(), 9, 1) << "the second take starts from an empty movie";
}

TEST_F(RecorderTest, AFailedSaveIsReportedAndTheRecorderIsUsableAgain) {
  OpenRecorder();
  // The folder "missing" is not created, so the file cannot be written.
  recorder->fileName = (folder / "missing" / "Movie").string();
  Frames(1, true);
  recorder->StartRecording();
  Frames(2, true);
  recorder->StopRecording();
  recorder->StartRecording();  // refused while saving
  EXPECT_TRUE(scene.log.Contains("Cannot start recording while not idle"));
  EXPECT_TRUE(Answer("Upload video?", false));
  EXPECT_TRUE(Answer("Save video?", true));
  EXPECT_EQ(recorder->RecorderState, MovieRecorderState::Idle);
  EXPECT_EQ(events.Names().back(), "error");
  // Starting is possible from idle alone, so reaching Recording shows that the failed save left
  // nothing pending.
  recorder->StartRecording();
  EXPECT_EQ(recorder->RecorderState, MovieRecorderState::Recording);
}

TEST_F(RecorderTest, AVisitorPresentBeforeTheScreenStopsTheRecordingByLeaving) {
  Frames(3, true);  // the user arrives before the recorder screen opens
  ASSERT_EQ(manager->GetUsersCount(), 1);
  OpenRecorder();
  Frames(1, true);
  // The visitor was added before the screen could listen, so the count must include users already
  // present.
  EXPECT_EQ(screen->currentUserCount, 1);
  // Raised from 1 s so that the 0.6 s of frames below cannot reach it, which leaves the departure
  // as the cause of the stop.
  VideoRecordingSettings::duration = 30;
  recorder->StartRecording();
  Frames(3, true);
  Frames(3, false);  // the user leaves
  EXPECT_EQ(recorder->RecorderState, MovieRecorderState::Saving);
  EXPECT_TRUE(Answer("Upload video?", false));
}

TEST_F(RecorderTest, TheScreenTakesItsListenersAlongWhenDestroyed) {
  // Compared with a baseline, since the manager's events may have other listeners of their own.
  const std::size_t before = manager->userManager->OnUserAdded.ListenerCount();
  OpenRecorder();
  EXPECT_EQ(manager->userManager->OnUserAdded.ListenerCount(), before + 1);
  scene.engine.Destroy(recorder->GetSceneObject());
  // The destruction is carried out by the step, so the listeners are counted after it.
  scene.Step(0.0);
  EXPECT_EQ(manager->userManager->OnUserAdded.ListenerCount(), before);
  EXPECT_EQ(manager->userManager->OnUserRemoved.ListenerCount(), before);
  // Raises both user events once more; a listener left behind would be called on a destroyed
  // component.
  Frames(3, true);  // users come and go without the screen
  Frames(3, false);
}

// Fractions are cut, not rounded, so 59.99 stays at 00:59; 75 splits into 1 minute and 15 seconds,
// and a negative time shows as zero.
TEST(RecorderTimerTest, TimerShowsWholeMinutesAndSeconds) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {{0, "00:00"}, {7.9, "00:07"}, {59.99, "00:59"}, {60, "01:00"}, {75, "01:15"}, {-1, "00:00"}};
  for (const auto& c : cases) EXPECT_EQ(OrvaneMovieRecorder::TimerText(c.seconds), c.text) << c.seconds;
}

}  // namespace
}  // namespace orvane
