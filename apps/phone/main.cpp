// orvane-phone: the visitor's phone. The visitor logs in with phone number and password, sees
// their try-on movies, downloads them and replays them wearing other garments, two side by side
// if they like, with screenshots. Everything of the screens lives in app/phone; this is
// start-up: options, the screens and the host loop.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "app/host/AppEvents.h"
#include "app/host/OperatorScript.h"
#include "app/host/ProgramSupport.h"
#include "app/host/ScriptRunner.h"
#include "app/phone/PhoneScreens.h"
#include "app/server/LinksData.h"
#include "engine/Engine.h"
#include "engine/Files.h"
#include "engine/Log.h"
#include "kinect/KinectManager.h"
#include "render/AppHost.h"

namespace orvane::phone {
namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kMaxSide = 8192;

struct Options {
  std::string server;
  bool window = false;
  bool headless = false;
  std::string size;
  std::string script;
  double seconds = 0.0;  // 0: until quit (or the script's end headless)
  std::string screenshots;
  std::string data;
  bool verbose = false;
};

// A screenshot asked for by the screenshot button, written after the frame is drawn.
struct PendingCapture {
  std::string path;
  std::function<void(bool)> done;
};

bool MakeFolder(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) std::fprintf(stderr, "error: cannot make the folder %s: %s\n", path.c_str(), ec.message().c_str());
  return !ec;
}

int Run(const Options& o) {
  PhoneSettings settings;
  if (!o.size.empty() && !ParseScreenSize(o.size, kMaxSide, settings.screenWidth, settings.screenHeight)) {
    std::fprintf(stderr, "error: --size expects WxH with whole numbers from 1 to %d, not %s\n", kMaxSide,
                 o.size.c_str());
    return kExitUsage;
  }
  if (o.window && o.headless) {
    std::fprintf(stderr, "error: --window and --headless exclude each other\n");
    return kExitUsage;
  }
  std::optional<std::vector<OperatorAction>> actions;
  if (!o.script.empty()) {
    std::string error;
    actions = LoadOperatorScript(o.script, error);
    if (!actions) {
      std::fprintf(stderr, "error: %s\n", error.c_str());
      return kExitUsage;
    }
  }
  if (!o.data.empty()) {
    if (!MakeFolder(o.data)) return kExitFailure;
    ::setenv("ORVANE_DATA_DIR", std::filesystem::absolute(o.data).c_str(), 1);
  }
  if (!o.screenshots.empty()) {
    if (!MakeFolder(o.screenshots)) return kExitFailure;
    settings.screenshotFolder = std::filesystem::absolute(o.screenshots).string();
  }
  settings.dataFolder = Files::PersistentDataPath();
  if (settings.dataFolder.empty()) {
    std::fprintf(stderr, "error: no data folder (give --data DIR)\n");
    return kExitFailure;
  }
  if (!o.server.empty()) LinksData::SetBaseAddress(o.server);

  render::AppHostSettings hostSettings;
  hostSettings.window = o.window || (!o.headless && HasDisplay());
  hostSettings.width = settings.screenWidth;
  hostSettings.height = settings.screenHeight;
  hostSettings.title = "Orvane";
  // Headless runs step in fixed frames (the movie's pace in engine time, whatever the machine);
  // a window runs in real time.
  hostSettings.stepping = hostSettings.window ? render::Stepping::RealTime : render::Stepping::Fixed;
  hostSettings.framesPerSecond = 30.0;
  hostSettings.paced = hostSettings.window;
  hostSettings.secondsLimit = o.seconds > 0 ? o.seconds : -1.0;

  int result = 0;
  try {
    render::AppHost host(hostSettings);
    Engine& engine = host.GetEngine();
    EventLinePrinter events(stdout, [&engine] { return engine.Time(); });
    std::vector<PendingCapture> captures;
    PhoneContext context;
    context.settings = settings;
    context.events = &events;
    context.capture = [&captures](const std::string& path, std::function<void(bool)> done) {
      captures.push_back({path, std::move(done)});
    };
    KinectManager* manager = CreatePhoneTracking(engine);
    if (!manager) Log::Error("The tracking manager did not start: the garments do not follow the movies");
    RegisterPhoneScreens(engine, context);
    engine.LoadScreen(kPhoneLibraryScreen);

    std::unique_ptr<ScriptRunner> runner;
    if (actions) {
      ScriptHooks scriptHooks;
      scriptHooks.screenshot = [&host](const std::string& path, std::string& why) {
        if (host.SaveScreenshot(path)) return true;
        why = "the frame could not be read or written";
        return false;
      };
      scriptHooks.quit = [&host] { host.RequestStop(); };
      runner = std::make_unique<ScriptRunner>(std::move(*actions), events, std::move(scriptHooks), o.screenshots);
      host.beforeFrame = [&runner](render::AppHost& h) {
        if (h.Frame() > 0) runner->Tick(h.GetEngine(), h.GetEngine().Time());
      };
    }
    host.afterFrame = [&](render::AppHost& h) {
      // The screenshot button's pictures: the frame just drawn, before the message about it.
      std::vector<PendingCapture> due;
      due.swap(captures);
      for (PendingCapture& c : due) c.done(h.SaveScreenshot(c.path));
      if (runner && runner->Done() && !hostSettings.window && o.seconds <= 0.0) h.RequestStop();
    };
    host.Run();
    if (runner && runner->Failed()) result = kExitFailure;
    if (manager) manager->StopDepthSensors();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    result = kExitFailure;
  }
  return result;
}

}  // namespace
}  // namespace orvane::phone

int main(int argc, char** argv) {
  using orvane::phone::Options;
  Options o;
  CLI::App app("orvane-phone: the visitor's try-on movies with other garments");
  app.add_option("--server", o.server, "The server's base address (default: $ORVANE_SERVER_URL)");
  app.add_flag("--window", o.window, "Show the phone in a window (the default where a display exists)");
  app.add_flag("--headless", o.headless, "Run without a window");
  app.add_option("--size", o.size, "Screen size WxH (default 1080x1920, a phone held upright)");
  app.add_option("--script", o.script, "Actions, one JSON object a line (click, type, key, wait, ...)");
  app.add_option("--seconds", o.seconds, "Stop after this many seconds (0: until quit)")->check(CLI::Range(0.0, 1e7));
  app.add_option("--screenshots", o.screenshots, "Folder for screenshots (the script's and the button's)");
  app.add_option("--data", o.data, "The data folder (downloaded movies); default $ORVANE_DATA_DIR or ~/.local/share/orvane");
  app.add_flag("-v,--verbose", o.verbose, "Log info lines too");
  app.footer(
      "Prints one JSON line per event on stdout: {\"time\": ENGINE_SECONDS, \"event\": NAME, ...}.\n"
      "Logs go to stderr. Exit codes: 0 done, 1 failure (also a script error), 2 wrong invocation.");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? 0 : orvane::phone::kExitUsage;
  }
  orvane::StderrLogSink sink(o.verbose ? orvane::LogLevel::Info : orvane::LogLevel::Warning);
  orvane::Log::SetSink(&sink);
  const int status = orvane::phone::Run(o);
  std::fflush(stdout);
  orvane::Log::SetSink(nullptr);
  return status;
}
