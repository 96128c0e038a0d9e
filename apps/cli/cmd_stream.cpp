// orvane stream serve|watch|discover: the sensor stream on the command line.
//   serve --device D: a tracking manager with the sensor of a device string (SensorDevices.h:
//     "dummy", "scripted:LINES_FILE", "simulated", ...) and a stream server over it; one status
//     line per second on stderr. --port 0 takes a free run of ports outside the system's
//     temporary range, --port-file tells which.
//   watch HOST: a tracking manager with the network sensor; prints its user events and, last,
//     the messages received per stream.
//   discover: sends the discovery request and prints the answer.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Commands.h"
#include "LineReplay.h"
#include "engine/Engine.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "kinect/KinectManager.h"
#include "kinect/net/KinectNetServer.h"
#include "kinect/net/UdpBroadcastServer.h"
#include "kinect/net/NetClientInterface.h"
#include "kinect/sensors/SensorDevices.h"
#include "platform/net/PortRun.h"
#include "platform/net/Sockets.h"

namespace orvane::cli {
namespace {

using Clock = std::chrono::steady_clock;

struct ServeOptions {
  std::string device;
  int port = 11000;  // 0: a free range
  std::string portFile;
  std::string listen;
  bool discovery = false;
  double seconds = 0.0;  // 0 = until killed
  double fps = 30.0;
  bool oneClientPerAddress = false;
  std::string color = "auto";  // the colour camera: auto (the device's default), on, off
};

// Runs the engine at `fps` in real time until `seconds` passed (0: forever) or `tick` says stop.
void RunFrames(Engine& engine, double fps, double seconds, const std::function<bool(long, double)>& tick) {
  const auto start = Clock::now();
  const auto frame = std::chrono::duration<double>(1.0 / fps);
  for (long n = 0;; ++n) {
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    if (seconds > 0.0 && elapsed >= seconds) break;
    if (!tick(n, elapsed)) break;
    engine.Step(1.0 / fps);
    std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(frame * (n + 1)));
  }
}

// Starts a tracking manager on the controller (which holds its sensor), polled on the frame tick
// (at the frame rate) or on its poll thread; null, with the error printed, when it does not start.
KinectManager* StartManager(SceneObject* controller, bool pollInThread = false, bool color = false) {
  KinectManager* manager = controller->AddComponent<KinectManager>();
  manager->pollFramesInThread = pollInThread;
  if (color) manager->getColorFrames = ColorTextureType::ColorTexture;
  manager->consoleLogMessages = true;
  controller->SetActive(true);
  if (manager->IsInitialized()) return manager;
  PrintError("the tracking manager did not start");
  manager->StopDepthSensors();
  return nullptr;
}

// The stream servers listen at base + 0 .. base + kStreamPortSpan.
constexpr int kStreamPortSpan = KinectNetServer::kStreamCount - 1;
// Tries at a free run before giving up.
constexpr int kFreeRangeTries = 20;

// Written whole under another name first, so a reader never sees part of it.
bool WritePortFile(const std::string& path, int port) {
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << port << "\n";
    if (!out.flush()) return false;
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  return !error;
}

int RunServe(const ServeOptions& o) {
  int result = 0;
  Engine engine;
  engine.MakeCurrent();
  SceneObject* controller = engine.CreateObject("KinectController");
  controller->SetActive(false);
  const AddedSensorDevice device = AddSensorDevice(*controller, o.device);
  if (!device.sensor) {
    if (device.error.badString) throw UsageError("--device", device.error.message);
    PrintError(device.error.message);
    return kExitFailure;
  }
  const bool color = o.color == "on" || (o.color == "auto" && device.colorByDefault);
  KinectManager* manager = StartManager(controller, device.pollInThread, color);
  if (!manager) return kExitFailure;
  SceneObject* serverObject = nullptr;
  KinectNetServer* server = nullptr;
  bool listening = false;
  for (int attempt = 0; attempt < (o.port == 0 ? kFreeRangeTries : 1); ++attempt) {
    // A run outside the temporary range that is free now; another when a port of it is taken
    // before the server binds it.
    const int base = o.port != 0 ? o.port : net::PickPortRun(o.listen, KinectNetServer::kStreamCount, o.discovery);
    if (base == 0) continue;
    if (serverObject) {
      engine.Destroy(serverObject);  // closes the ports of the last try
      engine.Step(1.0 / o.fps);
    }
    serverObject = engine.CreateObject("NetServer");
    serverObject->SetActive(false);
    server = serverObject->AddComponent<KinectNetServer>();
    server->baseListenPort = base;
    server->listenAddress = o.listen;
    server->discoveryListenAddress = o.listen;
    server->listenForServerDiscovery = o.discovery;
    server->replaceConnectionsFromSameAddress = o.oneClientPerAddress;
    serverObject->SetActive(true);
    engine.Step(1.0 / o.fps);  // runs the server's start-up
    listening = server->AllListening();
    if (listening) break;
  }
  if (!listening) {
    PrintError(server ? "the stream server does not listen on every port from " +
                            std::to_string(server->baseListenPort) + " (" + server->ServerStatus() + ")"
                      : "no free range of ports on '" + o.listen + "'");
    result = kExitFailure;
  } else if (!o.portFile.empty() && !WritePortFile(o.portFile, server->baseListenPort)) {
    PrintError("cannot write " + o.portFile);
    result = kExitFailure;
  } else {
    std::printf("%s\n", server->ServerStatus().c_str());
    std::fflush(stdout);
    double nextStatus = 1.0;
    RunFrames(engine, o.fps, o.seconds, [&](long, double elapsed) {
      if (elapsed >= nextStatus) {
        nextStatus += 1.0;
        std::string line = std::to_string(static_cast<int>(elapsed));
        for (const auto& s : server->GetStreamStats()) {
          line += " " + s.name + " clients " + std::to_string(s.clients) + " messages " + std::to_string(s.messages) +
                  " bytes " + std::to_string(s.bytes);
        }
        std::fprintf(stderr, "%s\n", line.c_str());  // progress: stdout holds results only
      }
      return true;
    });
  }
  if (serverObject) engine.Destroy(serverObject);
  engine.Step(1.0 / o.fps);
  manager->StopDepthSensors();
  ReleaseSensorDevices();
  return result;
}

void PrintEvent(const char* what, uint64_t userId, int slot) {
  std::printf("%.3f %s %llu slot %d\n", Time::EngineTime(), what, static_cast<unsigned long long>(userId), slot);
  std::fflush(stdout);
}

int RunWatch(const std::string& host, int port, double seconds) {
  Engine engine;
  engine.MakeCurrent();
  SceneObject* controller = engine.CreateObject("KinectController");
  controller->SetActive(false);
  auto* sensor = controller->AddComponent<NetClientInterface>();
  sensor->autoServerDiscovery = false;
  sensor->serverHost = host;
  sensor->serverBasePort = port;
  KinectManager* manager = StartManager(controller, false, true);  // colour when the server has it
  if (!manager) return kExitFailure;
  // A refused connection is known at once; a silent server only after the description's wait.
  const auto until = Clock::now() + std::chrono::seconds(5);
  while (!sensor->IsControlConnected() && !sensor->ControlConnectFailed() && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const bool refused = sensor->ControlConnectFailed();
  if (refused || !sensor->IsSensorDataValid()) {
    PrintError("no stream server answered at " + host + ":" + std::to_string(port) +
               (refused ? " (cannot connect to its control port)"
                        : " (no sensor description on its control port within 5 s)"));
    manager->StopDepthSensors();
    return kExitFailure;
  }
  KinectUserManager* users = manager->userManager;
  users->OnUserAdded.AddListener([](uint64_t id, int slot) { PrintEvent("added", id, slot); });
  users->OnUserRemoved.AddListener([](uint64_t id, int slot) { PrintEvent("removed", id, slot); });
  RunFrames(engine, 30.0, seconds, [](long, double) { return true; });
  std::printf("received depth %llu color %llu body %llu bodyindex %llu\n",
              static_cast<unsigned long long>(sensor->ReceivedCount(NetMessageType::Depth)),
              static_cast<unsigned long long>(sensor->ReceivedCount(NetMessageType::Color)),
              static_cast<unsigned long long>(sensor->ReceivedCount(NetMessageType::BodyData)),
              static_cast<unsigned long long>(sensor->ReceivedCount(NetMessageType::BodyIndex)));
  std::fflush(stdout);
  manager->StopDepthSensors();
  return 0;
}

int RunDiscover(const std::string& target, int port) {
  std::string error;
  const std::string answer = RequestDiscovery(target, port, "KNS", 5000, &error, &NetClientInterface::IsDiscoveryResponse);
  if (answer.empty()) {
    PrintError(error.empty() ? "no answer from " + target + ":" + std::to_string(port) : error);
    return kExitFailure;
  }
  std::printf("%s\n", PeerTextForLog(answer, 512).c_str());
  return 0;
}

ORVANE_CLI_COMMAND("stream", [](Command& program, int& exitCode) {
  auto* cmd = program.add_subcommand("stream", "Serve, watch or discover a sensor stream");
  cmd->require_subcommand(1);

  auto serve = std::make_shared<ServeOptions>();
  auto* s = cmd->add_subcommand("serve", "Run a sensor and a stream server over it");
  s->add_option("--device", serve->device, "Device string: " + SensorDeviceUsages())->required();
  s->add_option("--port", serve->port, "Base port (0: a free range of ports)")
      ->check(Range(0, 65535 - kStreamPortSpan))
      ->capture_default_str();
  s->add_option("--port-file", serve->portFile, "Write the base port into this file once the server listens");
  s->add_option("--listen", serve->listen, "Listen address (default all interfaces)");
  s->add_flag("--discovery", serve->discovery, "Answer discovery requests on the base port");
  s->add_option("--seconds", serve->seconds, "Stop after this many seconds (default: run until killed)")
      ->check(Range(0.0, 1e7));
  AddReplayRateOption(*s, serve->fps, "Frames per second of the sensor");
  s->add_flag("--one-client-per-address", serve->oneClientPerAddress,
              "A new client from a connected address replaces the old one");
  s->add_option("--color", serve->color, "Colour camera: auto (the device's default: on for simulated), on, off")
      ->check(OneOf({"auto", "on", "off"}))
      ->capture_default_str();
  s->callback([serve, &exitCode] { exitCode = RunServe(*serve); });

  auto host = std::make_shared<std::string>();
  auto watchPort = std::make_shared<int>(11000);
  auto watchSeconds = std::make_shared<double>(10.0);
  auto* w = cmd->add_subcommand("watch", "Run the network sensor against a server and print user events");
  w->add_option("HOST", *host, "Server address or host name")->required();
  w->add_option("--port", *watchPort, "Base port")->check(Range(1, 65525))->capture_default_str();
  w->add_option("--seconds", *watchSeconds, "How long to watch")->check(Range(0.1, 1e7))->capture_default_str();
  w->callback([host, watchPort, watchSeconds, &exitCode] { exitCode = RunWatch(*host, *watchPort, *watchSeconds); });

  auto target = std::make_shared<std::string>("255.255.255.255");
  auto discoverPort = std::make_shared<int>(11000);
  auto* d = cmd->add_subcommand("discover", "Ask for stream servers and print the answer");
  d->add_option("--target", *target, "Where the request goes (default the broadcast address)")->capture_default_str();
  d->add_option("--port", *discoverPort, "Base port")->check(Range(1, 65535))->capture_default_str();
  d->callback([target, discoverPort, &exitCode] { exitCode = RunDiscover(*target, *discoverPort); });
});

}  // namespace
}  // namespace orvane::cli
