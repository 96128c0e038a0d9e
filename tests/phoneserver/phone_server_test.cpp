// orvane-phone against orvane-server on SQLite (127.0.0.1): a visitor's movie uploaded with the
// booth's client, then logged in, listed, downloaded, played with other garments, compared and
// photographed by scripts; and the ways it goes wrong.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <thread>
#include <filesystem>
#include <functional>
#include <span>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "AppServerTest.h"
#include "BoothProcess.h"
#include "render/FakeDesktopInput.h"
#include "ServerHarness.h"
#include "app/movies/BodyAndImageMovie.h"
#include "app/garments/GarmentModel.h"
#include "app/host/AppEvents.h"
#include "app/host/WidgetLookup.h"
#include "app/phone/PhoneScreens.h"
#include "app/server/LinksData.h"
#include "app/server/Utils.h"
#include "engine/rig/HumanoidRig.h"
#include "cli/StandingBody.h"
#include "cli/cli_run.h"
#include "engine/Camera.h"
#include "engine/Engine.h"
#include "engine/Files.h"
#include "engine/SceneObject.h"
#include "engine/ui/UiInput.h"
#include "engine/graphics/Texture2D.h"
#include "kinect/BodyLineReplay.h"
#include "kinect/KinectInterop.h"
#include "kinect/KinectManager.h"
#include "kinect/sensors/SensorData.h"
#include "platform/image/ImageCodec.h"
#include "render/ImageFiles.h"
#include "render/VirtualDisplay.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using boothtest::BoothRun;
using boothtest::WriteArtifact;
using boothtest::operator+;
using nlohmann::json;

constexpr const char* kEmail = "op@booth.example";
constexpr const char* kPassword = "booth pass 7";
constexpr const char* kPhone = "+4915112345678";
constexpr const char* kVisitorPassword = "visitor-secret-9";
constexpr int kWidth = 270, kHeight = 480;  // the phone's screen in the tests
constexpr float kFrameSpacing = 0.1f;       // seconds between the movie's frames
const Color32 kBackdrop{40, 90, 160, 255};  // the recorded image: one plain colour
constexpr float kBoothSensorHeight = 1.0f;  // above the phone's sensor

std::vector<json> LogIn(const std::string& password) {
  return {{{"click", "LoginPhone"}}, {{"type", kPhone}}, {{"click", "LoginPassword"}}, {{"type", password}},
          {{"click", "LoginButton"}}};
}

// Where the phone's play-mode sensor puts a body whose pelvis is at `kinectPos` (sensor space).
struct RecordedPelvis {
  Vector3 world;
  Vector3 sensorPosition;
  Quaternion sensorRotation;
  float vFov = 60.0f;
};

RecordedPelvis PelvisInWorld(const Vector3& kinectPos) {
  Engine engine;
  KinectManager* manager = StartPlayModeTracking(engine);
  RecordedPelvis out;
  if (!manager) return out;
  const auto* sensor = manager->GetSensorData(0);
  out.sensorPosition = sensor->sensorPosePosition;
  out.sensorRotation = sensor->sensorPoseRotation;
  if (sensor->colorCamIntr && sensor->colorCamIntr->vFOV > 0) out.vFov = sensor->colorCamIntr->vFOV;
  const Vector3 scaled(kinectPos.x * sensor->sensorSpaceScale.x, kinectPos.y * sensor->sensorSpaceScale.y,
                       kinectPos.z);
  out.world = out.sensorPosition + out.sensorRotation * scaled;
  manager->StopDepthSensors();
  return out;
}

// How far below its hips the first garment's root lies; the booth places the root that far below
// the pelvis.
float HipsHeight() {
  Engine engine;
  std::string error;
  const ModelImportOptions options;
  const auto bytes = GarmentModelBytes("Clothing/0000", options, error);
  const auto fit = bytes ? ImportFittedGarment(engine, *bytes, "garment", options, true, error) : std::nullopt;
  const Transform* hips = fit ? fit->rig->GetBoneTransform(HumanBone::Hips) : nullptr;
  EXPECT_NE(hips, nullptr) << error;
  return hips ? (hips->Position() - fit->controller->GetTransform().Position()).Magnitude() : 0.0f;
}

// A movie of `frames` frames `kFrameSpacing` apart: a visitor standing with the pelvis at
// `kinectPos`, the plain backdrop as the image (frame k one shade lighter than frame k - 1 in its
// red), the garment's root below the pelvis as the booth places it, in a booth world of its own.
// `brokenImage` replaces that frame's JPEG by junk.
BodyAndImageMovie StandingMovie(int frames, const Vector3& kinectPos, int brokenImage = -1) {
  const RecordedPelvis pelvis = PelvisInWorld(kinectPos);
  const float hipsHeight = HipsHeight();
  BodyAndImageMovie movie;
  std::vector<KinectInterop::BodyData> bodies{clitest::StandingBody(7, kinectPos, 0.45f)};
  for (int i = 0; i < frames; ++i) {
    Texture2D image(320, 180, TextureFormat::RGBA32);
    Color32 shade = kBackdrop;
    shade.r = static_cast<uint8_t>(shade.r + 4 * i);
    std::vector<Color32> pixels(320 * 180, shade);
    image.SetPixels32(pixels);
    BodyAndImageFrame f;
    f.timeStamp = 100.0f + kFrameSpacing * static_cast<float>(i);
    f.colorFrameData = ImageCodec::EncodeToJPG(image, 90);
    if (i == brokenImage) f.colorFrameData = std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0x00, 0x01, 0x02};
    float t = 0;
    f.bodyFrameData = KinectInterop::GetBodyFrameAsCsv(bodies, 1, 1000 + static_cast<uint64_t>(i),
                                                       Vector3(-1, -1, 1), t, ';');
    // Recorded in the booth's world, whose sensor hung 1 m higher than the phone's play-mode one.
    f.rootPosition = {pelvis.world.x, pelvis.world.y - hipsHeight + kBoothSensorHeight, pelvis.world.z};
    movie.AddFrame(std::move(f));
  }
  return movie;
}

class PhoneServerTest : public boothtest::AppServerTest {
 protected:
  PhoneServerTest() : AppServerTest("phone-server") {}

  void SetUp() override {
    DataDirTest::SetUp();
    ASSERT_NE(std::getenv("ORVANE_PHONE"), nullptr) << "ORVANE_PHONE is not set";
    StartServer(kEmail, kPassword);
    data = dir / "phone-data";
    shots = dir / "shots";
  }
  // Saves the movie and uploads it for the visitor through the booth's client; its media id.
  long Upload(const BodyAndImageMovie& movie, const std::string& name) {
    const std::string path = (dir / (name + ".bytes")).string();
    std::string saved;
    Engine engine;
    engine.StartTask(Utils::MovieSaveHelper(movie, path, [&saved](const std::string& p) { saved = p; }));
    EXPECT_EQ(saved, path);
    const std::string url = server->Url();
    const auto login = clitest::RunCli("client --server " + url + " booth-login " + kEmail + " '" + kPassword + "'");
    EXPECT_EQ(login.exitCode, 0) << login.err;
    const std::string token = login.out.substr(0, login.out.find('\n'));
    const auto up = clitest::RunCli("client --server " + url + " upload " + path + " --token " + token +
                                    " --event 1 --name Vera --phone '" + kPhone + "' --email vera@mail.example");
    EXPECT_EQ(up.exitCode, 0) << up.err;
    // The visitor exists once the first movie is in.
    Admin({"set-visitor-password", kPhone, kVisitorPassword});
    return LatestMediaId();
  }
  // The stored file of the visitor's movie `id` on the server.
  fs::path StoredFile(long id) {
    const std::string url = server->Url();
    const auto login = clitest::RunCli("client --server " + url + " mobile-login '" + kPhone + "' " + kVisitorPassword);
    const std::string token = login.out.substr(0, login.out.find('\n'));
    const auto media = clitest::RunCli("client --server " + url + " media --token " + token);
    std::istringstream lines(media.out);
    for (std::string line; std::getline(lines, line);) {
      const auto item = json::parse(line, nullptr, false);
      if (item.is_object() && item.value("id", -1L) == id) {
        const std::string fileUrl = item.value("file_url", "");
        return db->Files() / fileUrl.substr(fileUrl.rfind('/') + 1);
      }
    }
    ADD_FAILURE() << "no movie " << id << " listed";
    return {};
  }
  long LatestMediaId() {
    const std::string url = server->Url();
    const auto login = clitest::RunCli("client --server " + url + " mobile-login '" + kPhone + "' " + kVisitorPassword);
    const std::string token = login.out.substr(0, login.out.find('\n'));
    const auto media = clitest::RunCli("client --server " + url + " media --token " + token);
    long id = -1;
    std::istringstream lines(media.out);
    for (std::string line; std::getline(lines, line);) {
      const auto item = json::parse(line, nullptr, false);
      if (item.is_object()) id = std::max(id, item.value("id", -1L));
    }
    return id;
  }
  BoothRun Phone(const std::vector<json>& script, const std::function<void(const json&)>& onEvent = {},
                 bool headless = true) {
    EXPECT_TRUE(Files::WriteAllText((dir / "phone.jsonl").string(), boothtest::ScriptLines(script)));
    std::vector<std::string> args{headless ? "--headless" : "--window", "--server", server->Url(), "--script", (dir / "phone.jsonl").string(),
                                  "--size", std::to_string(kWidth) + "x" + std::to_string(kHeight), "--screenshots",
                                  shots.string(), "--data", data.string()};
    return boothtest::RunApp(std::getenv("ORVANE_PHONE"), args, dir, onEvent);
  }
  static Texture2D Picture(const std::string& path) {
    Texture2D picture;
    const auto bytes = Files::ReadAllBytes(path);
    EXPECT_TRUE(bytes && ImageCodec::LoadImage(picture, *bytes)) << path << " does not decode";
    return picture;
  }

  fs::path data, shots;
};

std::vector<json> Errors(const BoothRun& run) { return run.Named("error"); }

TEST_F(PhoneServerTest, LogsInDownloadsPlaysWithOtherGarmentsComparesAndTakesScreenshots) {
  constexpr int kFrames = 12;
  const long id = Upload(StandingMovie(kFrames, {0.0f, 0.0f, 2.0f}), "standing");
  ASSERT_GT(id, 0);
  const std::string item = "MediaItem";
  const auto run = Phone(LogIn(kVisitorPassword) +
                         std::vector<json>{{{"wait", "media"}, {"timeout", 10}},
                                           {{"click", "DownloadButton"}},
                                           {{"wait", "downloaded"}, {"timeout", 10}},
                                           {{"click", "OpenButton"}},
                                           {{"wait", "garment"}, {"timeout", 20}},
                                           {{"screenshot", "player.png"}, {"after", 1.5}},
                                           {{"click", "NextGarment"}},
                                           {{"wait", "garment"}, {"timeout", 10}},
                                           {{"click", "ScreenshotButton"}, {"after", 0.5}},
                                           {{"wait", "dialogue"}, {"timeout", 10}},
                                           {{"click", "SaveButton"}},
                                           {{"wait", "screenshot"}, {"timeout", 10}},
                                           {{"click", "OkButton"}},
                                           {{"click", "CancelButton"}},
                                           {{"click", "PlayButton"}},
                                           {{"click", "CompareButton"}},
                                           {{"wait", "garment"}, {"timeout", 20}},
                                           {{"click", "NextGarment#2"}, {"after", 1.0}},
                                           {{"wait", "garment"}, {"timeout", 10}},
                                           {{"click", "ScreenshotButton"}, {"after", 0.5}},
                                           {{"wait", "dialogue"}, {"timeout", 10}},
                                           {{"click", "SaveButton"}},
                                           {{"wait", "screenshot"}, {"timeout", 10}},
                                           {{"click", "OkButton"}},
                                           {{"click", "CancelButton"}},
                                           {{"click", "BackButton"}},
                                           {{"click", "BackButton"}},
                                           {{"wait", "media"}, {"timeout", 10}},
                                           {{"click", "LogoutButton"}},
                                           {{"wait", "logout"}, {"timeout", 5}},
                                           {{"quit", true}}});
  ASSERT_EQ(run.exitCode, 0) << run.Events() << run.log;
  EXPECT_TRUE(Errors(run).empty()) << run.Events();
  const auto logins = run.Named("login");
  ASSERT_EQ(logins.size(), 1u) << run.Events();
  EXPECT_TRUE(logins[0]["ok"]);
  EXPECT_EQ(run.log.find(kVisitorPassword), std::string::npos) << "the password is never logged";
  EXPECT_EQ(run.Events().find(kVisitorPassword), std::string::npos) << "nor printed";
  const auto media = run.Named("media");
  ASSERT_GE(media.size(), 2u) << "listed at login and again on returning from the player";
  EXPECT_EQ(media[0]["ids"], std::to_string(id));

  // Downloaded into the data folder as ID.bytes, with progress up to 1.
  const auto downloaded = run.Named("downloaded");
  ASSERT_EQ(downloaded.size(), 1u);
  const std::string file = (data / (std::to_string(id) + ".bytes")).string();
  EXPECT_EQ(downloaded[0]["file"], file);
  BodyAndImageMovie back;
  back.Load(file);
  EXPECT_EQ(back.FrameCount(), kFrames);
  EXPECT_EQ(run.Named("download").back()["progress"], 1.0);

  // Frames in order at the recorded pace, then from the start again.
  const auto playing = run.Named("playing");
  ASSERT_GT(playing.size(), static_cast<std::size_t>(kFrames + 2)) << run.Events();
  for (int k = 0; k < kFrames + 2; ++k) {
    EXPECT_EQ(playing[k]["frame"], k % kFrames) << k;
    EXPECT_EQ(playing[k]["frames"], kFrames);
  }
  for (int k = 1; k < kFrames; ++k) {
    const double gap = playing[k]["time"].get<double>() - playing[k - 1]["time"].get<double>();
    EXPECT_NEAR(gap, kFrameSpacing, 0.035) << "frame " << k;
  }

  // A garment on screen 1, another one after NextGarment; on the comparison screen each side its own.
  const auto garments = run.Named("garment");
  ASSERT_GE(garments.size(), 5u) << run.Events();
  EXPECT_FALSE(garments[0].contains("player"));
  EXPECT_NE(garments[1]["name"], garments[0]["name"]) << "the next garment is another one";
  std::vector<std::string> left, right;
  for (const auto& g : garments) {
    if (g.value("player", 0) == 1) left.push_back(g["name"]);
    if (g.value("player", 0) == 2) right.push_back(g["name"]);
  }
  ASSERT_FALSE(left.empty());
  ASSERT_GE(right.size(), 2u);
  EXPECT_NE(right.back(), left.back()) << "the two sides wear different garments";

  // The screenshot button's pictures decode at the screen's size; none overwrote another.
  const auto screenshots = run.Named("screenshot");
  ASSERT_EQ(screenshots.size(), 2u) << run.Events();
  EXPECT_NE(screenshots[0]["file"], screenshots[1]["file"]);
  for (std::size_t k = 0; k < screenshots.size(); ++k) {
    const Texture2D shot = Picture(screenshots[k]["file"]);
    WriteArtifact(k == 0 ? "player-button" : "comparison-button", shot);
    EXPECT_EQ(shot.Width(), kWidth);
    EXPECT_EQ(shot.Height(), kHeight);
  }
  EXPECT_EQ(run.Named("logout").size(), 1u);

  // The garment lies where the recorded pelvis projects: on the player screen the pelvis is on the
  // sensor's axis, the middle of the picture; garment pixels are those that are not the backdrop.
  const Texture2D player = Picture((shots / "player.png").string());
  ASSERT_EQ(player.Width(), kWidth);
  double sx = 0;
  long count = 0;
  int lowest = kHeight, highest = -1;
  const int top = kHeight - kHeight * 150 / 1920, bottom = kHeight * 430 / 1920, right_ = kWidth - kWidth * 260 / 1080;
  for (int y = bottom; y < top; ++y) {
    for (int x = 0; x < right_; ++x) {
      const Color32 c = player.GetPixel32(x, y);
      if (std::abs(c.b - kBackdrop.b) + std::abs(c.g - kBackdrop.g) > 60) {
        sx += x;
        lowest = std::min(lowest, y);
        highest = std::max(highest, y);
        ++count;
      }
    }
  }
  ASSERT_GT(count, 200) << "no garment drawn: " << WriteArtifact("player", player);
  EXPECT_NEAR(sx / count, kWidth / 2.0, kWidth * 0.1) << WriteArtifact("player", player);
  // The shirt reaches from the shoulders down to about the hips.
  EXPECT_LT(lowest, kHeight / 2 + kHeight / 20) << WriteArtifact("player", player);
  EXPECT_GT(highest, kHeight / 2) << WriteArtifact("player", player);
}

// The events of that name whose field `key` has the value.
std::vector<json> Where(const BoothRun& run, const std::string& name, const std::string& key, const json& value) {
  std::vector<json> out;
  for (const auto& e : run.Named(name)) {
    if (e.value(key, json()) == value) out.push_back(e);
  }
  return out;
}

TEST_F(PhoneServerTest, BadMoviesAndLoginsAreRefusedAndABrokenFrameStillPlays) {
  constexpr int kFrames = 6;
  constexpr int kBroken = 2;
  const long playable = Upload(StandingMovie(kFrames, {0.0f, 0.0f, 2.0f}, kBroken), "broken-frame");
  const long cut = Upload(StandingMovie(kFrames, {0.1f, 0.0f, 2.0f}), "cut");
  const long deleted = Upload(StandingMovie(kFrames, {0.2f, 0.0f, 2.0f}), "deleted");
  BodyAndImageMovie none;
  none.data = std::make_unique<BodyAndImageMovieData>();
  const long empty = Upload(none, "empty");
  ASSERT_EQ(empty, deleted + 1);
  // On the server: movie `deleted` loses its file, movie `cut` is cut off half way.
  const fs::path cutFile = StoredFile(cut);
  const auto whole = Files::ReadAllBytes(cutFile.string());
  ASSERT_TRUE(whole);
  ASSERT_TRUE(Files::WriteAllBytes(cutFile.string(), std::span<const uint8_t>(whole->data(), whole->size() / 2)));
  ASSERT_TRUE(fs::remove(StoredFile(deleted)));
  // A cut-off file of `cut` from an earlier try lies in the data folder already.
  fs::create_directories(data);
  ASSERT_TRUE(Files::WriteAllBytes((data / (std::to_string(cut) + ".bytes")).string(),
                                   std::span<const uint8_t>(whole->data(), whole->size() / 3)));

  // Newest first: empty, deleted, cut, playable.
  const auto run = Phone(
      LogIn("wrong password") +
          std::vector<json>{{{"wait", "login"}, {"timeout", 10}}, {{"click", "LoginPassword"}}} +
          std::vector<json>(14, {{"key", "Backspace"}}) +
          std::vector<json>{{{"type", kVisitorPassword}},
                            {{"click", "LoginButton"}},
                            {{"wait", "media"}, {"timeout", 10}},
                            {{"click", "DownloadButton#1"}},
                            {{"wait", "error"}, {"timeout", 10}},
                            {{"click", "OkButton"}},
                            {{"click", "DownloadButton#2"}},
                            {{"wait", "error"}, {"timeout", 10}},
                            {{"click", "DownloadButton#3"}, {"after", 0.2}},
                            {{"wait", "error"}, {"timeout", 10}},
                            {{"click", "OkButton"}},
                            {{"click", "DownloadButton#3"}, {"after", 0.5}},  // the server has it whole again
                            {{"wait", "downloaded"}, {"timeout", 10}},
                            {{"click", "DownloadButton#4"}},
                            {{"wait", "downloaded"}, {"timeout", 10}},
                            {{"click", "OpenButton#4"}},
                            {{"wait", "garment"}, {"timeout", 20}},
                            {{"quit", true}, {"after", 1.0}}},
      [&](const json& event) {
        // The cut-off download has failed: the server gets the whole file back for the retry.
        if (event.value("event", "") == "error" && event.value("message", "").find(std::to_string(cut)) !=
                                                       std::string::npos) {
          Files::WriteAllBytes(cutFile.string(), *whole);
        }
      });
  ASSERT_EQ(run.exitCode, 0) << run.Events() << run.log;
  const auto logins = run.Named("login");
  ASSERT_EQ(logins.size(), 2u) << run.Events();
  EXPECT_FALSE(logins[0]["ok"]) << "the wrong password is refused";
  EXPECT_TRUE(logins[1]["ok"]);
  EXPECT_EQ(run.Named("media").at(0)["ids"], std::to_string(empty) + "," + std::to_string(deleted) + "," +
                                                  std::to_string(cut) + "," + std::to_string(playable));

  // The empty, the deleted and the cut-off movie are not Downloaded; only whole movies are.
  const auto errors = run.Named("error");
  ASSERT_EQ(errors.size(), 3u) << run.Events();
  EXPECT_NE(errors[0]["message"].get<std::string>().find(std::to_string(empty)), std::string::npos);
  EXPECT_NE(errors[1]["message"].get<std::string>().find(std::to_string(deleted)), std::string::npos);
  EXPECT_NE(errors[2]["message"].get<std::string>().find(std::to_string(cut)), std::string::npos);
  EXPECT_FALSE(fs::exists(data / (std::to_string(empty) + ".bytes")));
  EXPECT_FALSE(fs::exists(data / (std::to_string(deleted) + ".bytes")));
  const auto downloaded = run.Named("downloaded");
  ASSERT_EQ(downloaded.size(), 2u) << run.Events();
  EXPECT_EQ(downloaded[0]["id"], std::to_string(cut)) << "the retry replaced the cut-off file";
  EXPECT_EQ(*Files::ReadAllBytes((data / (std::to_string(cut) + ".bytes")).string()), *whole);

  // The movie with a broken frame plays every frame in order, the broken one too.
  const auto playing = run.Named("playing");
  ASSERT_GE(playing.size(), static_cast<std::size_t>(kFrames)) << run.Events();
  for (int k = 0; k < kFrames; ++k) EXPECT_EQ(playing[k]["frame"], k);
  EXPECT_NE(run.log.find("Frame " + std::to_string(kBroken)), std::string::npos) << run.log;
}

TEST_F(PhoneServerTest, WithADisplayThePhoneRunsInItsWindow) {
  const std::string xvfb = boothtest::XvfbForWindowTests();
  if (xvfb.empty()) GTEST_SKIP();
  render::test::VirtualDisplay display(xvfb);
  ASSERT_EQ(display.Error(), "");
  Upload(StandingMovie(6, {0.0f, 0.0f, 2.0f}), "window");
  // What the display shows once the movie plays: the backdrop of its frames.
  int backdrop = -1;
  const auto run = Phone(LogIn(kVisitorPassword) + std::vector<json>{{{"wait", "media"}, {"timeout", 10}},
                                                                     {{"click", "DownloadButton"}},
                                                                     {{"wait", "downloaded"}, {"timeout", 10}},
                                                                     {{"click", "OpenButton"}},
                                                                     {{"wait", "garment"}, {"timeout", 20}},
                                                                     {{"click", "PauseButton"}, {"after", 0.5}},
                                                                     {{"quit", true}, {"after", 0.5}}},
                         [&](const json& e) {
                           Texture2D shown;
                           if (e["event"] != "click" || e["widget"] != "PauseButton" ||
                               !display.Read(kWidth, kHeight, shown))
                             return;
                           backdrop = 0;
                           for (const Color32& p : shown.GetPixels32()) {
                             backdrop += std::abs(p.b - kBackdrop.b) + std::abs(p.g - kBackdrop.g) < 20;
                           }
                         },
                         false);
  ASSERT_EQ(run.exitCode, 0) << run.Events() << run.log;
  EXPECT_EQ(run.Named("screen").size(), 2u);
  EXPECT_GT(backdrop, kWidth * kHeight / 4) << "the display showed the movie";
}

// Where a script would click the widgets of the media library at the tests' screen size, in
// window pixels (y from the top): the same screen built in this process logs in at the server and
// lists the visitor's movies, and each widget is looked up as the script runner looks it up.
std::map<std::string, std::pair<int, int>> LibraryWidgetsInTheWindow(const fs::path& folder) {
  std::map<std::string, std::pair<int, int>> at;
  Engine engine;
  engine.SetScreenSize(kWidth, kHeight);
  EventLinePrinter events(nullptr, [&engine] { return engine.Time(); });
  PhoneContext context;
  context.settings.screenWidth = kWidth;
  context.settings.screenHeight = kHeight;
  context.settings.dataFolder = (folder / "layout-data").string();
  context.events = &events;
  RegisterPhoneScreens(engine, context);
  engine.LoadScreen(kPhoneLibraryScreen);
  const auto runUntil = [&](const std::string& event) {
    const std::size_t mark = events.Count();
    for (int i = 0; i < 600 && !events.SeenSince(event, mark); ++i) {
      engine.Step(1.0 / 30.0);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the server answers meanwhile
    }
    return events.SeenSince(event, mark);
  };
  const auto find = [&](const std::string& name) {
    std::string error;
    const auto hit = FindClickTarget(engine, engine.Input(), name, error);
    EXPECT_TRUE(hit) << error;
    if (!hit) return Vector2{};
    at[name] = {static_cast<int>(hit->center.x), kHeight - static_cast<int>(hit->center.y)};
    return hit->center;
  };
  const auto click = [&](const std::string& name) {
    const Vector2 c = find(name);
    engine.Input().PointerDown(c);
    engine.Input().PointerUp(c);
  };
  if (!runUntil("dialogue")) return at;
  click("LoginPhone");
  engine.Input().Type(kPhone);
  click("LoginPassword");
  engine.Input().Type(kVisitorPassword);
  click("LoginButton");
  if (!runUntil("media")) return at;
  find("DownloadButton");
  return at;
}

// The phone in its window on the virtual display, worked by pointer and key events sent to the
// display as a mouse and a keyboard send them: log in by clicking the fields and typing, then the
// list, then a download by clicking its button.
TEST_F(PhoneServerTest, ARealMouseAndKeyboardLogInAndDownloadInTheWindow) {
  const std::string xvfb = boothtest::XvfbForWindowTests();
  if (xvfb.empty()) GTEST_SKIP();
  render::test::VirtualDisplay display(xvfb);
  ASSERT_EQ(display.Error(), "");
  const long id = Upload(StandingMovie(4, {0.0f, 0.0f, 2.0f}), "mouse");
  ASSERT_GT(id, 0);
  LinksData::SetBaseAddress(server->Url());
  const auto at = LibraryWidgetsInTheWindow(dir);
  ASSERT_EQ(at.size(), 4u) << "the screen built here did not log in and list";

  std::unique_ptr<render::test::FakeDesktopInput> desktop;
  std::string desktopError;
  const auto click = [&](const std::string& name) {
    desktop->Click(at.at(name).first, at.at(name).second);
  };
  // Each event the phone prints that ends a step sends the next one's input.
  const auto run = Phone({{{"wait", "downloaded"}, {"timeout", 12}}, {{"quit", true}}},
                         [&](const json& e) {
                           const std::string event = e.value("event", "");
                           if (event == "dialogue" && e.value("kind", "") == "login" && !desktop) {
                             // The window is mapped by the time its first frame is printed.
                             desktop = std::make_unique<render::test::FakeDesktopInput>(kWidth, kHeight);
                             desktopError = desktop->Error();
                             if (desktopError.empty()) click("LoginPhone");
                           } else if (!desktop || !desktopError.empty()) {
                             return;
                           } else if (event == "click" && e.value("widget", "") == "LoginPhone") {
                             desktop->Type(kPhone);
                             click("LoginPassword");
                           } else if (event == "click" && e.value("widget", "") == "LoginPassword") {
                             desktop->Type(kVisitorPassword);
                             click("LoginButton");
                           } else if (event == "media") {
                             click("DownloadButton");
                           }
                         },
                         false);
  ASSERT_EQ(desktopError, "");
  ASSERT_EQ(run.exitCode, 0) << run.Events() << run.log;
  std::vector<std::string> clicked;
  for (const auto& c : run.Named("click")) clicked.push_back(c["widget"]);
  EXPECT_EQ(clicked, (std::vector<std::string>{"LoginPhone", "LoginPassword", "LoginButton", "DownloadButton"}));
  const auto logins = run.Named("login");
  ASSERT_EQ(logins.size(), 1u) << run.Events();
  EXPECT_TRUE(logins[0]["ok"]) << "the typed phone number and password were right";
  const auto media = run.Named("media");
  ASSERT_EQ(media.size(), 1u);
  EXPECT_EQ(media[0]["ids"], std::to_string(id));
  const auto downloaded = run.Named("downloaded");
  ASSERT_EQ(downloaded.size(), 1u);
  EXPECT_EQ(downloaded[0]["id"], std::to_string(id));
}

}  // namespace
}  // namespace orvane
