// The phone's screens without a server: the movie player's pace, looping, faults (no frames, a
// movie that does not read, a frame that does not decode), screenshot names, and the media
// list's checks (complete downloads only, one trailing entry).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/host/AppEvents.h"
#include "app/phone/MediaLibrary.h"
#include "app/phone/MoviePlayer.h"
#include "app/phone/Screenshots.h"
#include "app/server/Utils.h"
#include "app/ui/DialogueManager.h"
#include "engine/Engine.h"
#include "engine/Files.h"
#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "engine/graphics/Texture2D.h"
#include "engine/ui/Graphic.h"
#include "kinect/BodyLineReplay.h"
#include "kinect/KinectManager.h"
#include "platform/image/ImageCodec.h"
#include "ui/DialogueScreen.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// Keeps every emitted event with its fields, in order, so a test can check what the player and the
// screens reported. Tests clear `lines` between phases to count only what comes after.
struct RecordedEvents : AppEvents {
  std::vector<std::pair<std::string, std::vector<EventField>>> lines;
  void Emit(const std::string& event, std::vector<EventField> fields) override {
    lines.emplace_back(event, std::move(fields));
  }
  // Reads the frame number from the first field of each "playing" event. The frame must stay the
  // first field and an int64; std::get throws on any other type.
  std::vector<std::int64_t> Frames() const {
    std::vector<std::int64_t> out;
    for (const auto& [name, fields] : lines) {
      if (name == "playing") out.push_back(std::get<std::int64_t>(fields[0].value));
    }
    return out;
  }
  int Count(const std::string& event) const {
    int n = 0;
    for (const auto& l : lines) n += l.first == event;
    return n;
  }
};

// One plain colour, so any pixel tells which frame is shown. JPEG is lossy, so callers compare red
// within a tolerance.
std::vector<uint8_t> Jpeg(uint8_t red) {
  Texture2D image(16, 9, TextureFormat::RGBA32);
  std::vector<Color32> pixels(16 * 9, Color32{red, 100, 50, 255});
  image.SetPixels32(pixels);
  return ImageCodec::EncodeToJPG(image, 95);
}

// `count` frames `spacing` seconds apart from t = 10; frame k's image has red 20 k, its body
// line is "line k", its root (k, 0, 0).
BodyAndImageMovie Movie(int count, float spacing) {
  BodyAndImageMovie movie;
  movie.data = std::make_unique<BodyAndImageMovieData>();
  for (int k = 0; k < count; ++k) {
    BodyAndImageFrame f;
    f.timeStamp = 10.0f + spacing * static_cast<float>(k);
    // The cast wraps from k = 13 on (260 becomes 4), so red identifies a frame only up to k = 12.
    // The tests with 20 frames do not look at the colour.
    f.colorFrameData = Jpeg(static_cast<uint8_t>(20 * k));
    f.bodyFrameData = "line " + std::to_string(k);
    f.rootPosition = {static_cast<float>(k), 0.0f, 0.0f};
    movie.AddFrame(std::move(f));
  }
  return movie;
}

// Each test gets its own engine, tracking manager, dialogue screen and temporary folder. `image`
// and `icon` belong to the player made last by Player().
class PhoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folder.
    dir = fs::temp_directory_path() / ("orvane-phone-test-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    setenv("ORVANE_DATA_DIR", dir.c_str(), 1);
    engine.SetScreenSize(360, 640);
    // Must equal the time passed in Step(), or one Step() would no longer be exactly one fixed
    // step and the expected frame lists would shift.
    engine.SetFixedStep(0.02);
    manager = StartPlayModeTracking(engine);
    ASSERT_NE(manager, nullptr);
    dialogues = testing::BuildScreen(engine);
  }
  void TearDown() override {
    // TearDown also runs when the assertion in SetUp failed, and then the manager is null.
    if (manager) manager->StopDepthSensors();
    // The path is static and outlives the test, so it is cleared to keep the next test from
    // starting with a deleted movie.
    MobileMoviePlayerSceneParams::currentVideoPath.clear();
    fs::remove_all(dir);
  }
  // Callers use the file straight away without stepping the engine, so the save has to be finished
  // when StartTask returns.
  std::string Save(const BodyAndImageMovie& movie, const std::string& name) {
    const std::string path = (dir / name).string();
    engine.StartTask(Utils::MovieSaveHelper(movie, path));
    return path;
  }
  // Builds the player on an inactive object and activates it last, so that it starts with its
  // image, events, icon and default movie already set. The path of the movie goes through the
  // static scene parameter, not through a field.
  OrvaneMoviePlayer* Player(const std::string& path, bool loop = true, const std::string& defaultMovie = "none") {
    MobileMoviePlayerSceneParams::currentVideoPath = path;
    SceneObject* object = engine.CreateObject("Player");
    object->SetActive(false);
    image = object->AddComponent<RawImage>();
    auto* player = object->AddComponent<OrvaneMoviePlayer>();
    player->colorImage = image;
    player->loopVideo = loop;
    player->events = &events;
    player->defaultMoviePath = defaultMovie;
    icon = engine.CreateObject("PlayIcon");
    player->playIcon = icon;
    object->SetActive(true);
    return player;
  }
  // One frame with exactly one fixed step.
  void Step() { engine.Step(0.02); }
  // Pixel (8, 4) is the middle of the 16 x 9 test image.
  uint8_t ShownRed(const OrvaneMoviePlayer& p) const { return p.FrameImage().GetPixel32(8, 4).r; }

  fs::path dir;
  Engine engine;
  KinectManager* manager = nullptr;
  RecordedEvents events;
  RawImage* image = nullptr;
  SceneObject* icon = nullptr;
  DialogueManager* dialogues = nullptr;
};

TEST_F(PhoneTest, FramesFollowTheClockOnePerFixedStepAtMost) {
  struct Case {
    float spacing;
    std::vector<std::int64_t> shownAfterTenSteps;
  };
  // The first frame waits until the clock passed it; 0.04 s apart: every second step; 0.01 s
  // apart: one a step, so playback lags behind the clock.
  const Case cases[] = {{0.04f, {0, 1, 2, 3, 4}}, {0.01f, {0, 1, 2, 3, 4, 5, 6, 7, 8}}};
  // At 0.04 s, frame 4 is due at +0.16 and frame 5 only at +0.20, which the clock has not passed
  // by the last step, so five frames show. At 0.01 s the limit of one frame a step counts instead,
  // and nine frames show although the clock is past the time of later ones.
  for (const Case& c : cases) {
    events.lines.clear();
    OrvaneMoviePlayer* player = Player(Save(Movie(20, c.spacing), "pace.bytes"));
    // Frame 1 loads the movie, frame 2 starts the clock on the first time stamp, then ten frames.
    for (int i = 0; i < 12; ++i) Step();
    EXPECT_EQ(events.Frames(), c.shownAfterTenSteps) << "spacing " << c.spacing;
    EXPECT_EQ(manager->avatarRootPosition, player->RootPosition()) << "the shown frame's root reaches the manager";
    // The old player is destroyed and a step run before the next case, since both would report to
    // the same events and move the same manager.
    engine.Destroy(player->GetSceneObject());
    Step();
  }
}

TEST_F(PhoneTest, LoopsAfterTheClockPassedTheFirstFrameAgainAndStopsOnTheFirstFrame) {
  // Frames at +0, +0.045, +0.09: shown at clock +0.02, +0.06, +0.1; then the clock is back on
  // the first time stamp and the first frame follows once it passed it.
  OrvaneMoviePlayer* player = Player(Save(Movie(3, 0.045f), "loop.bytes"));
  for (int i = 0; i < 12; ++i) Step();
  EXPECT_EQ(events.Frames(), (std::vector<std::int64_t>{0, 1, 2, 0, 1}));

  // From here `icon` is the new player's. The looping player is destroyed before the next step, so
  // only the new one plays on.
  events.lines.clear();
  OrvaneMoviePlayer* once = Player(Save(Movie(3, 0.04f), "once.bytes"), false);
  engine.Destroy(player->GetSceneObject());
  // The last frame, due at +0.08, shows at clock +0.1, which leaves steps over for the player to
  // go back to the first frame and stop.
  for (int i = 0; i < 12; ++i) Step();
  EXPECT_EQ(once->State(), MoviePlayerState::Stopped);
  EXPECT_EQ(once->ShownFrame(), 0) << "a movie that does not loop ends on its first frame";
  EXPECT_TRUE(icon->ActiveSelf()) << "with the play icon";
}

TEST_F(PhoneTest, ASeekShowsThatFrameAtOnceAndPlaysOnFromIt) {
  OrvaneMoviePlayer* player = Player(Save(Movie(8, 0.045f), "seek.bytes"));
  while (player->ShownFrame() < 1) Step();
  // No step runs between the seek and the checks, so image and root must change inside SeekTo
  // itself.
  player->SeekTo(5);
  EXPECT_EQ(player->ShownFrame(), 5);
  EXPECT_EQ(manager->avatarRootPosition, Vector3(5, 0, 0));
  // Frame 5 has red 20 * 5 = 100; the 6 allows for JPEG loss.
  EXPECT_NEAR(ShownRed(*player), 100, 6);
  events.lines.clear();
  // Frame 6 is due 0.045 s after the sought frame and frame 7 0.09 s after it. Eight steps of 0.02
  // s cover both and the wrap to frame 0, but end before frame 1 is due.
  for (int i = 0; i < 8; ++i) Step();
  EXPECT_EQ(events.Frames(), (std::vector<std::int64_t>{6, 7, 0})) << "on from the frame sought, then the loop";
  player->SeekTo(99);
  EXPECT_EQ(player->ShownFrame(), 7) << "clamped to the last frame";
}

TEST_F(PhoneTest, AFrameThatDoesNotDecodeKeepsTheLastImageAndStillHandsOverItsBody) {
  BodyAndImageMovie movie = Movie(3, 0.04f);
  // Only the image of frame 1 is replaced. Its time stamp, body line and root stay good, so the
  // test can tell a failed decode from a skipped frame.
  movie.data->movieFrames[1].colorFrameData = std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xE0, 0x00};
  OrvaneMoviePlayer* player = Player(Save(movie, "broken.bytes"));
  while (player->ShownFrame() < 0) Step();
  // Read back from the image instead of assumed to be 0, so the comparison after the broken frame
  // can be exact. A decoded frame 1 would show about 20.
  const uint8_t first = ShownRed(*player);
  while (player->ShownFrame() < 1) Step();
  EXPECT_EQ(ShownRed(*player), first) << "the broken frame left the image";
  EXPECT_EQ(manager->avatarRootPosition, Vector3(1, 0, 0)) << "its root was handed over";
  while (player->ShownFrame() < 2) Step();
  EXPECT_NEAR(ShownRed(*player), 40, 6) << "the next frame shows again";
}

TEST_F(PhoneTest, AMovieThatCannotPlayShowsAMessageAndTheDefaultMovieOnce) {
  BodyAndImageMovie empty;
  empty.data = std::make_unique<BodyAndImageMovieData>();
  const std::string emptyPath = Save(empty, "empty.bytes");
  const std::string junkPath = (dir / "junk.bytes").string();
  ASSERT_TRUE(Files::WriteAllText(junkPath, "not a movie"));
  const std::string defaultPath = Save(Movie(2, 0.04f), "default.bytes");
  // The default movies below are plain file names, looked up in this folder. The variable holds
  // for the whole process, so it is unset at the end of the test.
  setenv("ORVANE_RESOURCES_DIR", dir.c_str(), 1);
  struct Case {
    std::string path, defaultMovie;
    bool plays;  // the default
  };
  // Both kinds of bad movie, one without frames and one that does not read, are paired with a
  // default that plays and with one that fails too, by being missing or empty.
  const Case cases[] = {{emptyPath, "default.bytes", true},
                        {junkPath, "default.bytes", true},
                        {emptyPath, "missing.bytes", false},
                        {junkPath, "empty.bytes", false}};
  for (const Case& c : cases) {
    ScopedLogCapture log;
    events.lines.clear();
    OrvaneMoviePlayer* player = Player(c.path, true, c.defaultMovie);
    for (int i = 0; i < 10; ++i) Step();
    EXPECT_GE(events.Count("error"), 1) << c.path;
    // One error for the movie asked for and at most one for the default. Ten steps give a player
    // that keeps retrying the time to exceed that.
    EXPECT_LE(events.Count("error"), 2) << "no endless retries: " << c.path;
    if (c.plays) {
      EXPECT_EQ(player->State(), MoviePlayerState::Playing) << c.path;
      // Two frames is the length of the default movie, which shows that it was loaded in place of
      // the bad one.
      EXPECT_EQ(player->FrameCount(), 2);
    } else {
      EXPECT_EQ(player->State(), MoviePlayerState::Stopped) << c.path << " " << c.defaultMovie;
      EXPECT_EQ(player->FrameCount(), 0);
      // Seeking and stopping without frames must neither crash nor pick a frame: the shown frame
      // stays -1.
      player->UpdateSeek(3);  // a seek in no frames
      player->StopPlayer();
      EXPECT_EQ(player->ShownFrame(), -1);
    }
    engine.Destroy(player->GetSceneObject());
    Step();
  }
  unsetenv("ORVANE_RESOURCES_DIR");
}

TEST_F(PhoneTest, ScreenshotNamesNeverOverwriteAnEarlierOne) {
  const std::string first = NextScreenshotPath(dir.string(), 12.5);
  EXPECT_EQ(first, (dir / "Screenshot 12.5.jpg").string());
  // NextScreenshotPath only proposes a name; the test creates the file, and the next call has to
  // step around it.
  ASSERT_TRUE(Files::WriteAllText(first, "x"));
  const std::string second = NextScreenshotPath(dir.string(), 12.5);
  EXPECT_EQ(second, (dir / "Screenshot 12.5 (2).jpg").string());
  ASSERT_TRUE(Files::WriteAllText(second, "x"));
  EXPECT_EQ(NextScreenshotPath(dir.string(), 12.5), (dir / "Screenshot 12.5 (3).jpg").string());
}

TEST_F(PhoneTest, AScreenshotFlashesThenWaitsInTheHolderUntilSavedUnderANewName) {
  std::vector<std::string> messages;
  dialogues->OnDialogueCreated.AddListener(
      [&messages](const std::string&, const std::string& text) { messages.push_back(text); });
  OrvaneMoviePlayer* player = Player(Save(Movie(20, 0.04f), "shot.bytes"));
  while (player->ShownFrame() < 1) Step();

  SceneObject* flashObject = engine.CreateObject("Flash");
  auto* flash = flashObject->AddComponent<ScreenFlash>();
  flash->image = flashObject->AddComponent<Image>();
  SceneObject* holderObject = engine.CreateObject("ScreenshotHolder");
  holderObject->SetActive(false);
  auto* holder = holderObject->AddComponent<ScreenshotHolder>();
  holder->screenshotImage = holderObject->AddComponent<RawImage>();
  holder->folder = (dir / "shots").string();
  holder->events = &events;
  // Holds the callbacks of the pictures asked for. The test answers them itself, so it decides
  // when a picture arrives and whether there is one.
  std::vector<std::function<void(std::shared_ptr<Texture2D>)>> asked;
  SceneObject* shotsObject = engine.CreateObject("Screenshots");
  shotsObject->SetActive(false);
  auto* shots = shotsObject->AddComponent<ScreenshotManager>();
  shots->flashObject = flashObject;
  shots->moviePlayers = {player};
  shots->screenshotHolder = holder;
  // 0.1 s is five steps of 0.02 s, the least number of steps expected below before the picture is
  // asked for.
  shots->waitTime = 0.1;
  shots->events = &events;
  shots->capture = [&asked](std::function<void(std::shared_ptr<Texture2D>)> done) { asked.push_back(std::move(done)); };
  shotsObject->SetActive(true);
  EXPECT_FALSE(flashObject->ActiveSelf());

  shots->OnCaptureScreenshotClicked();
  shots->OnCaptureScreenshotClicked();  // a second tap while it flashes takes no second picture
  EXPECT_TRUE(player->IsPaused());
  EXPECT_TRUE(flashObject->ActiveSelf());
  EXPECT_FALSE(icon->ActiveSelf()) << "the pause sign is kept off the picture";
  int steps = 0;
  // The bound of 20 steps ends the loop if no picture is ever asked for; the assertion after it
  // then fails before asked[0] is used.
  for (; steps < 20 && asked.empty(); ++steps) Step();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_GE(steps, 5) << "the picture waits for the flash";
  EXPECT_FALSE(flashObject->ActiveSelf()) << "and is taken without it";
  EXPECT_FALSE(holderObject->ActiveSelf()) << "and without the holder";

  // 32 x 18 differs from the movie's 16 x 9 images, so the width checked after saving proves that
  // the file holds this picture and not a movie frame.
  auto picture = std::make_shared<Texture2D>(32, 18, TextureFormat::RGBA32);
  picture->SetPixels32(std::vector<Color32>(32 * 18, Color32{200, 30, 30, 255}));
  asked[0](picture);
  EXPECT_TRUE(holderObject->ActiveSelf());
  EXPECT_EQ(holder->screenshotImage->texture, picture.get());
  EXPECT_TRUE(icon->ActiveSelf()) << "the pause sign is back once the picture is taken";
  EXPECT_EQ(events.Count("screenshot"), 0) << "nothing is written before Save";
  EXPECT_FALSE(fs::exists(dir / "shots"));

  // Two saves of the same moment: two files, each a JPEG of the picture.
  holder->OnSaveClicked();
  // The engine is not stepped between the two saves, so the time in the name is the same and only
  // the check for existing files keeps them apart.
  holder->OnSaveClicked();
  std::vector<std::string> files;
  for (const auto& [name, fields] : events.lines) {
    if (name == "screenshot") files.push_back(std::get<std::string>(fields[0].value));
  }
  ASSERT_EQ(files.size(), 2u);
  EXPECT_NE(files[0], files[1]);
  for (const std::string& file : files) {
    // The dialogue must name the very file that was written, so the text is compared whole.
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Saved to: " + file), messages.end()) << file;
    const auto bytes = Files::ReadAllBytes(file);
    ASSERT_TRUE(bytes) << file;
    Texture2D back;
    ASSERT_TRUE(ImageCodec::LoadImage(back, *bytes)) << file;
    EXPECT_EQ(back.Width(), 32);
    EXPECT_NEAR(back.GetPixel32(16, 9).r, 200, 8);
  }
  for (int i = 0; i < 5; ++i) Step();
  holder->OnCancelClicked();
  EXPECT_FALSE(holderObject->ActiveSelf());
  EXPECT_TRUE(player->IsPaused()) << "paused until the user resumes";

  // A screen that cannot be read: an error, no holder, and the button works again.
  shots->OnCaptureScreenshotClicked();
  while (asked.size() < 2) Step();
  asked[1](nullptr);
  // The events are not cleared in this test, so a count of 1 also means that nothing failed before
  // this point.
  EXPECT_EQ(events.Count("error"), 1);
  EXPECT_FALSE(holderObject->ActiveSelf());
  shots->OnCaptureScreenshotClicked();
  EXPECT_TRUE(flashObject->ActiveSelf());
}

TEST_F(PhoneTest, OnlyACompleteMovieIsSavedAndItReplacesABadFile) {
  std::vector<uint8_t> whole;
  {
    const std::string path = Save(Movie(3, 0.04f), "whole.bytes");
    // The bytes of a good movie are the reference for the whole test: cut in half they stand for a
    // broken download, whole for a good one.
    whole = *Files::ReadAllBytes(path);
  }
  EXPECT_TRUE(IsCompleteMovie(whole));
  const std::vector<uint8_t> half(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2));
  EXPECT_FALSE(IsCompleteMovie(half));
  EXPECT_FALSE(IsCompleteMovie(std::vector<uint8_t>{'<', 'h', 't', 'm', 'l', '>'}));

  SceneObject* object = engine.CreateObject("Item");
  object->SetActive(false);
  auto* item = object->AddComponent<AvailableVideoItem>();
  item->dataFolder = dir.string();
  item->events = &events;
  object->SetActive(true);
  PopulationItem listed;
  listed.id = 42;
  listed.file_url = "http://127.0.0.1:9/none";
  // A cut-off file from an earlier try is not Downloaded.
  ASSERT_TRUE(Files::WriteAllBytes((dir / "42.bytes").string(), half));
  // Init finds 42.bytes already in the data folder, but the item stays Downloadable because the
  // content is incomplete; that the file exists is not enough.
  item->Init(listed);
  EXPECT_EQ(item->VideoFilePath(), (dir / "42.bytes").string());
  EXPECT_EQ(item->itemData.state, VideoItemState::Downloadable);
  // The bytes are handed over directly, so no server is needed. An incomplete download changes no
  // state and emits no "downloaded" event.
  item->OnVideoDownloaded(half);
  EXPECT_EQ(item->itemData.state, VideoItemState::Downloadable);
  EXPECT_EQ(events.Count("downloaded"), 0);
  item->OnVideoDownloaded(whole);
  EXPECT_EQ(item->itemData.state, VideoItemState::Downloaded);
  EXPECT_EQ(*Files::ReadAllBytes(item->VideoFilePath()), whole) << "the new download replaced the bad file";
  EXPECT_EQ(events.Count("downloaded"), 1);
}

TEST_F(PhoneTest, TheListIsNewestFirstWithOneTrailingEntryAcrossLogins) {
  SceneObject* panel = engine.CreateObject("Panel");
  SceneObject* itemTemplate = engine.CreateObject("MediaItem");
  itemTemplate->SetActive(false);
  itemTemplate->AddComponent<AvailableVideoItem>();
  SceneObject* empty = engine.CreateObject("EmptyItem");
  empty->SetActive(false);
  SceneObject* object = engine.CreateObject("Library");
  object->SetActive(false);
  auto* library = object->AddComponent<MobileLoginManager>();
  library->availableVideosParent = panel;
  library->availableVideoTemplate = itemTemplate;
  library->EmptyItem = empty;
  library->dataFolder = dir.string();
  library->events = &events;
  object->SetActive(true);
  // The ids are out of order and the last entry has no file_url; it must still be listed.
  const std::string list = R"({"result": [{"id": 3, "file_url": ""}, {"id": 9, "file_url": ""}, {"id": 5}]})";
  // The second pass stands for another login with the same list. Its items must replace the first
  // ones, otherwise six ids would be found below.
  for (int login = 0; login < 2; ++login) {
    library->PopulateItems(list);
    Step();
  }
  std::vector<std::string> ids;
  for (AvailableVideoItem* item : library->Items()) ids.push_back(item->itemData.videoId);
  EXPECT_EQ(ids, (std::vector<std::string>{"9", "5", "3"}));
  int trailing = 0;
  for (int i = 0; i < panel->ChildCount(); ++i) {
    const SceneObject* child = panel->GetChild(i);
    // A child that is destroyed but still attached to the panel does not count, so only live
    // trailing entries are added up.
    trailing += child->Name() == "EmptyItem" && !child->IsDestroyed();
  }
  EXPECT_EQ(trailing, 1);
  // An empty result has to remove the items of the earlier list as well.
  library->PopulateItems(R"({"result": []})");
  Step();
  EXPECT_TRUE(library->Items().empty());
}

}  // namespace
}  // namespace orvane
