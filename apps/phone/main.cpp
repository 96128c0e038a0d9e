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
#include "engine/graphics/Texture2D.h"
#include "engine/Log.h"
#include "kinect/KinectManager.h"
#include "render/AppHost.h"

namespace orvane::phone {
namespace {

struct Options {
  AppOptions app;
  std::string server;
  double seconds = 0.0;  // 0: until quit (or the script's end headless)
  bool verbose = false;
};

// A picture asked for by the screenshot button, read after the frame is drawn.
using PendingCapture = std::function<void(std::shared_ptr<Texture2D>)>;

// Runs the phone from start-up to the end of the host loop and returns the exit code. Preparation
// failures return before a host exists; exceptions from the host or the screens are printed and
// become kAppExitFailure.
int Run(const Options& o) {
  PhoneSettings settings;
  AppStart start;
  // The screen size in settings goes in, and the size to use comes back in start. A nonzero code
  // ends the run here.
  if (const int code = PrepareApp(o.app, settings.screenWidth, settings.screenHeight, start)) return code;
  settings.screenWidth = start.width;
  settings.screenHeight = start.height;
  settings.screenshotFolder = start.screenshotFolder;
  // A reference, not a copy: the actions are moved out of start when the runner is made. An empty
  // optional means no script.
  std::optional<std::vector<OperatorAction>>& actions = start.actions;
  settings.dataFolder = Files::PersistentDataPath();
  if (settings.dataFolder.empty()) {
    std::fprintf(stderr, "error: no data folder (give --data DIR)\n");
    return kAppExitFailure;
  }
  if (!o.server.empty()) LinksData::SetBaseAddress(o.server);

  render::AppHostSettings hostSettings;
  // --window wins when both flags are given. With neither, a window opens only where HasDisplay()
  // finds a display.
  hostSettings.window = o.app.window || (!o.app.headless && HasDisplay());
  hostSettings.width = settings.screenWidth;
  hostSettings.height = settings.screenHeight;
  hostSettings.title = "Orvane";
  // Headless runs step in fixed frames (the movie's pace in engine time, whatever the machine);
  // a window runs in real time.
  hostSettings.stepping = hostSettings.window ? render::Stepping::RealTime : render::Stepping::Fixed;
  hostSettings.framesPerSecond = 30.0;
  hostSettings.paced = hostSettings.window;
  // A limit of 0 is turned into -1.0 for the host, while --seconds 2.5 passes through as 2.5.
  hostSettings.secondsLimit = o.seconds > 0 ? o.seconds : -1.0;

  int result = 0;
  try {
    // Declared first in this block and so destroyed last: the event printer, the context and the
    // runner hold references to the host or its engine.
    render::AppHost host(hostSettings);
    Engine& engine = host.GetEngine();
    EventLinePrinter events(stdout, [&engine] { return engine.Time(); });
    std::vector<PendingCapture> captures;
    PhoneContext context;
    context.settings = settings;
    context.events = &events;
    // Only queues the request; the picture is read in afterFrame, once there is a drawn frame to
    // read.
    context.capture = [&captures](PendingCapture done) { captures.push_back(std::move(done)); };
    PrintClicks(engine, events);
    KinectManager* manager = CreatePhoneTracking(engine);
    // Not fatal: the run goes on with a null manager, which is why the stop after the loop checks
    // it.
    if (!manager) Log::Error("The tracking manager did not start: the garments do not follow the movies");
    // The screens are registered before LoadScreen asks for one of them by name.
    RegisterPhoneScreens(engine, context);
    engine.LoadScreen(kPhoneLibraryScreen);

    std::unique_ptr<ScriptRunner> runner;
    if (actions) {
      runner = MakeHostScriptRunner(
          std::move(*actions), events, [&host](const std::string& path) { return host.SaveScreenshot(path); },
          [&host] { host.RequestStop(); }, o.app.screenshots);
      host.beforeFrame = [&runner](render::AppHost& h) {
        // Frame 0 is left out, so the script's first action comes after the first frame has
        // passed.
        if (h.Frame() > 0) runner->Tick(h.GetEngine(), h.GetEngine().Time());
      };
    }
    host.afterFrame = [&](render::AppHost& h) {
      // The screenshot button's pictures: the frame just drawn.
      std::vector<PendingCapture> due;
      // Emptying the queue first keeps the loop safe from callbacks that ask for another picture:
      // the new request lands in captures and is served after the next frame, instead of growing
      // the vector being walked.
      due.swap(captures);
      for (PendingCapture& done : due) {
        auto picture = std::make_shared<Texture2D>();
        // The callback is called even when reading the screen fails, then with a null picture, so
        // the asker gets an answer either way.
        done(h.ReadScreen(*picture) ? std::move(picture) : nullptr);
      }
      // A finished script ends the run only without a window and without a time limit. With
      // --headless --seconds 10 and a script done after 3 seconds, the run goes on to 10; a window
      // stays open for the user.
      if (runner && runner->Done() && !hostSettings.window && o.seconds <= 0.0) h.RequestStop();
    };
    host.Run();
    // A failed script makes the exit code a failure even though the loop itself ended normally.
    if (runner && runner->Failed()) result = kAppExitFailure;
    if (manager) manager->StopDepthSensors();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    result = kAppExitFailure;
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
  app.add_flag("--window", o.app.window, "Show the phone in a window (the default where a display exists)");
  app.add_flag("--headless", o.app.headless, "Run without a window");
  app.add_option("--size", o.app.size, "Screen size WxH (default 1080x1920, a phone held upright)");
  app.add_option("--script", o.app.script, "Actions, one JSON object a line (click, type, key, wait, ...)");
  // A value outside the range is a parse error, so Run does not see a negative number of seconds
  // from the command line.
  app.add_option("--seconds", o.seconds, "Stop after this many seconds (0: until quit)")->check(CLI::Range(0.0, 1e7));
  app.add_option("--screenshots", o.app.screenshots, "Folder for screenshots (the script's and the button's)");
  app.add_option("--data", o.app.data, "The data folder (downloaded movies); default $ORVANE_DATA_DIR or ~/.local/share/orvane");
  app.add_flag("-v,--verbose", o.verbose, "Log info lines too");
  app.footer(
      "Prints one JSON line per event on stdout: {\"time\": ENGINE_SECONDS, \"event\": NAME, ...}.\n"
      "Logs go to stderr. Exit codes: 0 done, 1 failure (also a script error), 2 wrong invocation.");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 reports --help as an exception too: exit prints the text and returns 0 for it. Its
    // various nonzero codes are all folded into the one usage code the footer promises.
    const int code = app.exit(e);
    return code == 0 ? 0 : orvane::kAppExitUsage;
  }
  orvane::StderrLogSink sink(o.verbose ? orvane::LogLevel::Info : orvane::LogLevel::Warning);
  // The sink lives on this stack frame, so it is installed before Run and detached again before
  // main returns.
  orvane::Log::SetSink(&sink);
  const int status = orvane::phone::Run(o);
  std::fflush(stdout);
  orvane::Log::SetSink(nullptr);
  return status;
}
