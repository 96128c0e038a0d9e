// The network sensor: "net:HOST[:PORT]" connects to one stream server ("net:[::1]:11000" for an
// IPv6 address with a port), without discovery.
#include <charconv>
#include <string>

#include "engine/SceneObject.h"
#include "kinect/net/KinectNetServer.h"
#include "kinect/net/NetClientInterface.h"
#include "kinect/sensors/SensorFamilies.h"

namespace orvane {
namespace {

// HOST, [HOST]:PORT, HOST:PORT or an IPv6 address without a port.
bool ParseServer(const std::string& text, std::string& host, int& port) {
  std::string portText;
  // "[::1]:11000" has its bracket at index 4, which gives the host "::1" and the port text
  // "11000". The brackets are what tells the port's colon from those of the address.
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string::npos) return false;
    host = text.substr(1, close - 1);
    if (close + 1 < text.size()) {
      if (text[close + 1] != ':') return false;
      portText = text.substr(close + 2);
      if (portText.empty()) return false;
    }
  } else if (const std::size_t colon = text.find(':');
             colon != std::string::npos && text.find(':', colon + 1) == std::string::npos) {
    // Exactly one colon separates host and port. With two or more, as in "::1", the whole text is
    // taken as the host below.
    host = text.substr(0, colon);
    portText = text.substr(colon + 1);
    if (portText.empty()) return false;
  } else {
    host = text;
  }
  if (host.empty()) return false;
  // Without a port text, `port` keeps the value the caller put there, so it must be set
  // beforehand.
  if (portText.empty()) return true;
  const char* end = portText.data() + portText.size();
  const auto [ptr, ec] = std::from_chars(portText.data(), end, port);
  // Requiring ptr to reach the end refuses trailing characters, as in "11000x"; a number too large
  // for int is reported through ec.
  return ec == std::errc() && ptr == end && port >= 1 && port <= 65535 - KinectNetServer::kStreamCount;  // every stream port fits
}

DepthSensorBase* AddNet(SceneObject& controller, const std::string& argument, SensorDeviceError& error) {
  std::string host;
  int port = NetSensorModes{}.serverBasePort;
  if (!ParseServer(argument, host, port)) {
    error.message = "the device \"net\" needs a server: net:HOST[:PORT] (got \"" + argument + "\")";
    return nullptr;
  }
  // Added only after the argument parsed, so a bad one leaves the controller without a new
  // component.
  auto* sensor = controller.AddComponent<NetClientInterface>();
  // Discovery may set another host and port, so it is turned off for a server named explicitly.
  sensor->autoServerDiscovery = false;
  sensor->serverHost = host;
  sensor->serverBasePort = port;
  return sensor;
}

}  // namespace

SensorFamily NetSensorFamily() {
  using KinectInterop::DepthSensorPlatform;
  SensorFamily family;
  family.kinds = {{DepthSensorPlatform::NetSensor, [] { return std::unique_ptr<DepthSensorBase>(std::make_unique<NetClientInterface>()); },
                   &NetClientInterface::DecodeSettings}};
  family.devices.push_back({"net", "net:HOST[:PORT]", "the streams of a sensor stream server", &AddNet, false, nullptr});
  return family;
}

}  // namespace orvane
