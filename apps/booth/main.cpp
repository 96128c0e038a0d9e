// orvane-booth: the fitting room at an event booth. The operator logs in, the booth fetches its
// event and garment catalogue, a visitor tries garments on in front of the sensor, and try-on
// movies are recorded and uploaded to the server. Everything of the screens lives in app/booth;
// this is start-up: options, the sensor backend, the screens and the host loop.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "app/booth/BoothScreens.h"
#include "app/host/AppEvents.h"
#include "app/host/OperatorScript.h"
#include "app/host/ProgramSupport.h"
#include "app/host/ScriptRunner.h"
#include "app/server/LinksData.h"
#include "engine/Engine.h"
#include "engine/Files.h"
#include "engine/Log.h"
#include "kinect/KinectManager.h"
#include "kinect/sensors/SensorDevices.h"
#include "render/AppHost.h"

namespace orvane::booth {

constexpr int kExitUsage = 2;

namespace {

constexpr int kExitFailure = 1;

// What the command line gives: main binds the parser to these fields, so a value set here is what
// Run sees when the option is absent.
struct Options {
  std::string device = "simulated";
  std::string server;
  bool window = false;
  bool headless = false;
  std::string size;
  bool portrait = false;
  std::string script;
  double seconds = 0.0;  // 0: until quit (or the script's end headless)
  std::string screenshots;
  std::string data;
  std::string backdrop;
  int duration = 30;
  float quality = 1.0f;
  bool verbose = false;
};

// Returns the process exit code. Wrong invocations return early; once the host exists, exceptions
// are caught here and become exit code 1.
int Run(const Options& o) {
  BoothSettings settings;
  settings.durationSeconds = o.duration;
  settings.backdropImage = o.backdrop;
  settings.quality = o.quality;
  AppOptions appOptions{o.size, o.window, o.headless, o.script, o.data, o.screenshots};
  AppStart start;
  // The settings' own screen size goes in as the default and the size to use comes back in start;
  // a code other than 0 ends the program with it.
  if (const int code = PrepareApp(appOptions, settings.screenWidth, settings.screenHeight, start)) return code;
  settings.screenWidth = start.width;
  settings.screenHeight = start.height;
  // Compares the size that will be used, not the typed text: 1920x1080 ends here with exit code 2,
  // 1080x1920 goes on.
  if (o.portrait && settings.screenWidth > settings.screenHeight) {
    std::fprintf(stderr, "error: --portrait needs a size taller than wide, not %s\n", o.size.c_str());
    return kExitUsage;
  }
  // A reference into start; the list is moved out of it when the script runner is made below.
  std::optional<std::vector<OperatorAction>>& actions = start.actions;
  if (!o.server.empty()) LinksData::SetBaseAddress(o.server);
  settings.movieFolder = Files::PersistentDataPath();
  if (!settings.movieFolder.empty()) {
    std::error_code ec;
    // The overload with an error code does not throw for a folder that cannot be made, which
    // matters because this runs outside the try block.
    std::filesystem::create_directories(settings.movieFolder, ec);
  }

  render::AppHostSettings hostSettings;
  // An explicit --window asks for a window even where no display is found; without it, a window
  // needs both a display and the absence of --headless.
  hostSettings.window = o.window || (!o.headless && HasDisplay());
  hostSettings.width = settings.screenWidth;
  hostSettings.height = settings.screenHeight;
  hostSettings.title = "Orvane booth";
  hostSettings.stepping = render::Stepping::RealTime;  // the visitor moves in real time
  hostSettings.paced = true;
  // The option's 0 is turned into -1 for the host, while 2.5 is passed on as it is.
  hostSettings.secondsLimit = o.seconds > 0 ? o.seconds : -1.0;

  int result = 0;
  try {
    // The host lives inside the try block, so at its end, or when an exception leaves it, the
    // engine is gone before the sensor devices are released below.
    render::AppHost host(hostSettings);
    Engine& engine = host.GetEngine();
    // The printer asks for the engine's time through a reference and the context keeps a pointer
    // to the printer, so the three must stay declared in this order: host, events, context.
    EventLinePrinter events(stdout, [&engine] { return engine.Time(); });
    BoothContext context;
    context.settings = settings;
    context.events = &events;
    PrintClicks(engine, events);
    std::string error;
    // Decides the exit code when no manager comes back: 2 when the --device text is at fault, 1
    // for another failure.
    bool badString = true;
    KinectManager* manager = CreateBoothTracking(engine, settings, o.device, error, badString);
    if (!manager) {
      // These returns skip the release at the end of Run, so the devices are released here.
      ReleaseSensorDevices();
      if (badString) {
        std::fprintf(stderr, "error: --device: %s\nRun with --help for more information.\n", error.c_str());
        return kExitUsage;
      }
      std::fprintf(stderr, "error: %s\n", error.c_str());
      return kExitFailure;
    }
    // A sensor that did not open is only logged; the booth still loads its start screen and runs.
    if (!manager->IsInitialized()) Log::Error("The sensor did not open on " + o.device);
    RegisterBoothScreens(engine, context);
    engine.LoadScreen(kBoothStartScreen);

    // Stays null without a script, and then neither frame hook is set. The hooks hold a reference
    // to this variable, so it has to live until host.Run() returns.
    std::unique_ptr<ScriptRunner> runner;
    if (actions) {
      runner = MakeHostScriptRunner(
          std::move(*actions), events, [&host](const std::string& path) { return host.SaveScreenshot(path); },
          [&host] { host.RequestStop(); }, o.screenshots);
      // The script's clicks and keys go into Engine::Input() before the frame, as a mouse's do.
      // From the second frame: the first one has not started the screen's components yet.
      host.beforeFrame = [&runner](render::AppHost& h) {
        if (h.Frame() > 0) runner->Tick(h.GetEngine(), h.GetEngine().Time());
      };
      // Headless, the script's end is the run's end; in a window the operator takes over.
      host.afterFrame = [&runner, &hostSettings, &o](render::AppHost& h) {
        // With --seconds 60 a headless run goes on for its full time even if the script ends after
        // ten. Testing the host setting instead of o.window also covers a window chosen because a
        // display exists.
        if (runner->Done() && !hostSettings.window && o.seconds <= 0.0) h.RequestStop();
      };
    }
    host.Run();
    // A failed script changes only the exit code; the sensors are still stopped, while the engine
    // that holds the manager exists.
    if (runner && runner->Failed()) result = kExitFailure;
    manager->StopDepthSensors();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    result = kExitFailure;
  }
  ReleaseSensorDevices();
  return result;
}

}  // namespace
}  // namespace orvane::booth

// Parses the options, installs the log sink and hands over to Run, whose result becomes the exit
// code.
int main(int argc, char** argv) {
  using orvane::booth::Options;
  Options o;
  CLI::App app("orvane-booth: the fitting room at an event booth");
  app.add_option("--device", o.device, "Sensor: " + orvane::SensorDeviceUsages())
      ->capture_default_str();
  app.add_option("--server", o.server, "The server's base address (default: $ORVANE_SERVER_URL)");
  app.add_flag("--window", o.window, "Show the booth in a window (the default where a display exists)");
  app.add_flag("--headless", o.headless, "Run without a window");
  app.add_option("--size", o.size, "Screen size WxH (default 1080x1920, the booth's portrait display)");
  app.add_flag("--portrait", o.portrait, "Require a portrait size (taller than wide)");
  app.add_option("--script", o.script, "Operator actions, one JSON object a line (click, type, key, wait, ...)");
  app.add_option("--seconds", o.seconds, "Stop after this many seconds (0: until quit)")
      ->check(CLI::Range(0.0, 1e7));
  app.add_option("--screenshots", o.screenshots, "Folder for the script's screenshots");
  app.add_option("--data", o.data, "The data folder (saved movies); default $ORVANE_DATA_DIR or ~/.local/share/orvane");
  app.add_option("--duration", o.duration, "Longest recording in seconds")->check(CLI::Range(1, 3600))->capture_default_str();
  app.add_option("--quality", o.quality, "Share of the captured frames a movie keeps, 0.1 to 1")
      ->check(CLI::Range(0.1, 1.0))
      ->capture_default_str();
  app.add_option("--backdrop", o.backdrop, "Picture (PNG or JPEG) to show the visitor over, cut out of the room")
      ->check(CLI::ExistingFile);
  app.add_flag("-v,--verbose", o.verbose, "Log info lines too");
  app.footer(
      "Prints one JSON line per booth event on stdout: {\"time\": ENGINE_SECONDS, \"event\": NAME, ...}.\n"
      "Logs go to stderr. Exit codes: 0 done, 1 failure (also a script error), 2 wrong invocation.");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    // The parser has its own codes for different mistakes; they are all folded into 2, while
    // --help keeps 0.
    return code == 0 ? 0 : orvane::booth::kExitUsage;
  }
  orvane::StderrLogSink sink(o.verbose ? orvane::LogLevel::Info : orvane::LogLevel::Warning);
  // The log gets a pointer to a local object, so it is taken back before main returns.
  orvane::Log::SetSink(&sink);
  const int status = orvane::booth::Run(o);
  std::fflush(stdout);
  orvane::Log::SetSink(nullptr);
  return status;
}
