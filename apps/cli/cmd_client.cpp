// orvane client: the booth's and the phone's server requests, run through the app's own client
// code on a frame loop.
#include "Commands.h"
#include "app/garments/ClothesDownloadHandler.h"
#include "app/movies/BodyAndImageMovie.h"
#include "app/server/AppData.h"
#include "app/server/LinksData.h"
#include "app/server/ServerRequests.h"
#include "app/server/Utils.h"
#include "engine/Engine.h"
#include "engine/Files.h"
#include "platform/http/WebRequest.h"
#include "platform/image/ImageCodec.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <thread>

namespace orvane::cli {
namespace {

// One record serves all client subcommands, and each fills only the fields it needs. user holds
// the e-mail for booth-login and the phone number for mobile-login; an empty folder makes "assets"
// list instead of download.
struct ClientOptions {
  std::string server, caFile;
  std::string user, password, token;
  std::string movie, folder;
  std::string name, phone, email;
  int32_t eventId = 1;
  int32_t mediaId = 0;
};

// Runs the frame loop in real time until the task ended.
bool RunTask(Task task) {
  // Each call builds its own engine and blocks until the task is done, so callers may pass
  // callbacks that capture their locals by reference. There is no time limit here. The result is
  // false for a task that ended in any state but Completed.
  Engine engine;
  engine.MakeCurrent();
  const TaskHandle handle = engine.StartTask(std::move(task));
  auto last = std::chrono::steady_clock::now();
  while (!handle.IsDone()) {
    // The pause keeps the loop from spinning. Each step is then given the time that really passed,
    // at least 0.005 s, rather than a fixed frame length.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto now = std::chrono::steady_clock::now();
    engine.Step(std::chrono::duration<double>(now - last).count());
    last = now;
  }
  return handle.Status() == TaskStatus::Completed;
}

// Sends the request and drives a small task that waits for it. The task's outcome is not looked
// at, because the callers pass the finished request to a server::Read function, which reports any
// error.
std::shared_ptr<http::WebRequest> Finish(std::shared_ptr<http::WebRequest> request) {
  request->Send();
  // The request is a parameter and not a capture: a coroutine keeps its parameters in its own
  // frame, while captures would die with the temporary lambda.
  RunTask([](std::shared_ptr<http::WebRequest> r) -> Task { co_await *r; }(request));
  return request;
}

// A password given as "-" is read from the first line of stdin, so it stays off the
// process list.
std::string Password(const std::string& given) {
  if (given != "-") return given;
  std::string line;
  std::getline(std::cin, line);
  // getline removes only the line feed, so input with Windows line ends would leave a carriage
  // return in the password: "abc\r" becomes "abc". With no input the password is empty.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// dump() without an indent escapes line breaks inside strings, so each object stays on one line.
void PrintJsonLine(const nlohmann::json& j) { std::cout << j.dump() << "\n"; }

// Reports messages as errors and remembers that there was one, so that DownloadAssets can fail
// even if its task completed.
class ShownMessages : public MessageDisplay {
 public:
  void ShowMessage(const std::string& text) override {
    PrintError(text);
    shown = true;
  }
  bool shown = false;
};

// Prints the token alone on stdout, ready to be passed as --token to a later call. Failures are
// thrown and become an error message in Run.
int BoothLogin(const ClientOptions& o) {
  auto r = Finish(server::BoothLoginRequest(o.user, Password(o.password)));
  std::string error;
  const auto login = server::ReadBoothLogin(*r, error);
  if (!login) throw std::runtime_error("login failed: " + error);
  AppData::username = o.user;
  AppData::loginToken = login->api_token;
  std::cout << login->api_token << "\n";
  return 0;
}

int MobileLogin(const ClientOptions& o) {
  auto r = Finish(server::MobileLoginRequest(o.user, Password(o.password)));
  std::string error;
  const auto login = server::ReadMobileLogin(*r, error);
  if (!login) throw std::runtime_error("login failed: " + error);
  AppData::username = o.user;
  AppData::loginToken = login->api_token;
  AppData::mobileUser = login->user;
  AppData::loggedIn = true;
  std::cout << login->api_token << "\n";
  // The user is optional in the response, so the second output line may be absent.
  if (login->user) PrintJsonLine(nlohmann::json(*login->user));
  return 0;
}

int Events(const ClientOptions& o) {
  auto r = Finish(server::BoothEventsRequest(o.token));
  std::string error;
  const auto events = server::ReadBoothEvents(*r, error);
  if (!events) throw std::runtime_error("events failed: " + error);
  for (const PCEventEntry& e : events->result) PrintJsonLine(nlohmann::json(e));
  return 0;
}

// Throws when the response can't be read, so the returned optional holds a value and callers
// dereference it without a test.
std::optional<MobileMediaResponse> Media(const ClientOptions& o) {
  auto r = Finish(server::MobileMediaRequest(o.token));
  std::string error;
  auto media = server::ReadMobileMedia(*r, error);
  if (!media) throw std::runtime_error("media list failed: " + error);
  return media;
}

int ListAssets(const ClientOptions& o) {
  auto r = Finish(server::BoothAssetsRequest(o.token));
  std::string error;
  const auto assets = server::ReadBoothAssets(*r, error);
  if (!assets) throw std::runtime_error("assets failed: " + error);
  for (const ClothItemMetaData& a : assets->result) PrintJsonLine(nlohmann::json(a));
  return 0;
}

int DownloadAssets(const ClientOptions& o) {
  if (!Files::CreateFolder(o.folder)) throw std::runtime_error("cannot create folder " + o.folder);
  ShownMessages messages;
  ClothesDownloadHandler handler(&messages);
  std::optional<std::vector<RawClothItemData>> items;
  const bool ran = RunTask(handler.GetClothes(
      [](float p) { std::cerr << "progress: " << p << "\n" << std::flush; },
      [&items](std::vector<RawClothItemData> list) { items = std::move(list); }));
  if (!ran || !items || messages.shown) return kExitFailure;
  DownloadedAssets::items = *items;
  bool complete = true;
  for (const RawClothItemData& item : *items) {
    nlohmann::json line{{"id", item.id}, {"title", item.title}, {"thumbnail", nullptr}, {"file", nullptr}};
    const std::string stem = Files::Join(o.folder, std::to_string(item.id));
    if (item.image) {
      const auto jpeg = ImageCodec::EncodeToJPG(*item.image, 90);
      if (!jpeg.empty() && Files::WriteAllBytes(stem + "-thumb.jpg", jpeg)) line["thumbnail"] = stem + "-thumb.jpg";
    }
    if (item.file && Files::WriteAllBytes(stem + "-model.fbx", *item.file)) line["file"] = stem + "-model.fbx";
    complete = complete && !line["thumbnail"].is_null() && !line["file"].is_null();
    PrintJsonLine(line);
  }
  return complete ? 0 : kExitFailure;
}

int Upload(const ClientOptions& o) {
  BodyAndImageMovie movie;
  movie.Load(o.movie);
  if (!movie.data) throw std::runtime_error(o.movie + " holds no movie");
  AppData::pcEventId = o.eventId;
  AppData::sessionUsername = o.name;
  AppData::sessionPhonenumber = o.phone;
  AppData::sessionEmail = o.email;
  int status = kExitFailure;
  // The result alone on stdout; progress and failures on stderr, where the log line before a
  // failure gives the server's reason.
  RunTask(Utils::MovieUploadHelper(
      movie, [] { PrintError("failed to connect"); },
      [](const std::string& text) { PrintError("failed to upload: " + server::ServerReason(text)); },
      [&status] {
        std::cout << "uploaded\n";
        status = 0;
      },
      [](float p) { std::cerr << "progress: " << p << "\n" << std::flush; }));
  return status;
}

int MobileLogout() {
  // No login took place in this process, so the flag that MobileLogin would set is set here before
  // the logout task starts.
  AppData::loggedIn = true;
  bool ok = false;
  RunTask(Utils::LogoutMobile([&ok](bool done) { ok = done; }));
  if (!ok) throw std::runtime_error("logout failed");
  std::cout << "logged out\n";
  return 0;
}

int Download(const ClientOptions& o) {
  const auto media = Media(o);
  // Points into media->result, so media must stay alive and unchanged while item is used.
  const PopulationItem* item = nullptr;
  for (const PopulationItem& m : media->result) {
    // The search doesn't stop at the first hit; if an id occurs twice, the last entry is taken.
    if (m.id == o.mediaId) item = &m;
  }
  if (!item) throw std::runtime_error("no media " + std::to_string(o.mediaId) + " in the list");
  if (!Files::CreateFolder(o.folder)) throw std::runtime_error("cannot create folder " + o.folder);
  std::optional<std::vector<uint8_t>> bytes;
  RunTask(Utils::MovieDownloadHelper(
      item->file_url, [&bytes](std::vector<uint8_t> b) { bytes = std::move(b); }, {}, [] {}));
  if (!bytes) throw std::runtime_error("download of " + item->file_url + " failed");
  BodyAndImageMovie movie;
  // The bytes are decoded before anything is written, so a reply that is no movie, such as an
  // error page, leaves no file behind. Decode may throw or leave data empty, and both are
  // reported.
  try {
    movie.Decode(*bytes);
  } catch (const std::exception& e) {
    throw std::runtime_error("the download is no movie: " + std::string(e.what()));
  }
  if (!movie.data) throw std::runtime_error("the download is no movie");
  // The file receives the downloaded bytes unchanged, not a re-encoded movie; media id 12 becomes
  // 12.bytes.
  const std::string path = Files::Join(o.folder, std::to_string(item->id) + ".bytes");
  if (!Files::WriteAllBytes(path, *bytes)) throw std::runtime_error("cannot write " + path);
  std::cout << "downloaded " << bytes->size() << " bytes, " << movie.FrameCount() << " frames to " << path << "\n";
  return 0;
}

int Run(const std::string& command, const ClientOptions& o) {
  if (!http::IsFetchableUrl(o.server)) throw UsageError("--server", "must be an http or https URL");
  const bool needsToken = command != "booth-login" && command != "mobile-login";
  if (needsToken && !server::IsUsableToken(o.token)) {
    throw UsageError("--token", "must be given, printable ASCII only");
  }
  http::Settings settings = http::DefaultSettings();
  settings.caFile = o.caFile;
  http::SetDefaultSettings(settings);
  LinksData::SetBaseAddress(o.server);
  AppData::loginToken = o.token;
  try {
    if (command == "booth-login") return BoothLogin(o);
    if (command == "mobile-login") return MobileLogin(o);
    if (command == "events") return Events(o);
    if (command == "assets") return o.folder.empty() ? ListAssets(o) : DownloadAssets(o);
    if (command == "upload") return Upload(o);
    if (command == "media") {
      const auto media = Media(o);
      for (const PopulationItem& m : media->result) PrintJsonLine(nlohmann::json(m));
      return 0;
    }
    if (command == "download") return Download(o);
    if (command == "mobile-logout") return MobileLogout();
  } catch (const UsageError&) {
    throw;
  } catch (const std::exception& e) {
    PrintError(e.what());
  }
  return kExitFailure;
}

void Setup(Command& program, int& exitCode) {
  auto* client = program.add_subcommand("client", "Talk to the booth and phone web server");
  client->require_subcommand(1);
  auto options = std::make_shared<ClientOptions>();
  client->add_option("--server", options->server, "Base address of the server, e.g. https://host:8443")->required();
  client->add_option("--ca-file", options->caFile, "PEM file of further trusted certificates")
      ->check(ExistingFile());
  auto add = [&](const char* name, const char* description) {
    auto* sub = client->add_subcommand(name, description);
    sub->callback([&exitCode, options, name] { exitCode = Run(name, *options); });
    return sub;
  };
  auto token = [&](Command* sub) { sub->add_option("--token", options->token, "Token of the login")->required(); };

  auto* boothLogin = add("booth-login", "Log an operator in; prints the token");
  boothLogin->add_option("EMAIL", options->user, "Operator e-mail")->required();
  boothLogin->add_option("PASSWORD", options->password, "Password; '-' reads it from stdin")->required();
  auto* events = add("events", "List the operator's events, one JSON line each");
  token(events);
  auto* assets = add("assets", "List the garment catalogue, or download it");
  token(assets);
  assets->add_option("--download", options->folder, "Folder for each garment's thumbnail and model file");
  auto* upload = add("upload", "Upload a movie with the visitor's data");
  upload->add_option("MOVIE", options->movie, "Movie file")->required()->check(ExistingFile());
  token(upload);
  upload->add_option("--event", options->eventId, "Event id")->required();
  upload->add_option("--name", options->name, "Visitor's name")->required();
  upload->add_option("--phone", options->phone, "Visitor's phone number")->required();
  upload->add_option("--email", options->email, "Visitor's e-mail")->required();
  auto* mobileLogin = add("mobile-login", "Log a visitor in; prints the token and the user");
  mobileLogin->add_option("PHONE", options->user, "Visitor's phone number")->required();
  mobileLogin->add_option("PASSWORD", options->password, "Password; '-' reads it from stdin")->required();
  auto* media = add("media", "List the visitor's movies, one JSON line each");
  token(media);
  auto* mobileLogout = add("mobile-logout", "Log the visitor's token out");
  token(mobileLogout);
  auto* download = add("download", "Download one of the visitor's movies into a folder as ID.bytes");
  download->add_option("MEDIA_ID", options->mediaId, "Media id")->required();
  download->add_option("DIR", options->folder, "Folder")->required();
  token(download);
}

ORVANE_CLI_COMMAND("client", Setup);

}  // namespace
}  // namespace orvane::cli
