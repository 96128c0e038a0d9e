#pragma once
// The booth's frame loop (window or headless): engine steps at the pace of real time, drawing,
// screenshots and a hook after every frame.
#include <functional>
#include <string>

namespace orvane {
class Engine;
}

namespace orvane::booth {

struct HostOptions {
  bool window = false;
  int width = 1080, height = 1920;
  double seconds = 0.0;  // 0: no limit
  std::string title;
};

struct HostHooks {
  // After every frame; false ends the loop.
  std::function<bool(Engine&)> afterFrame;
  // Set by the host: writes the current frame as an image file.
  std::function<bool(const std::string& path, std::string& error)> screenshot;
};

struct HostResult {
  bool ok = true;
  std::string error;
};

bool HasDisplay();
HostResult RunHost(Engine& engine, const HostOptions& options, HostHooks& hooks);

}  // namespace orvane::booth
