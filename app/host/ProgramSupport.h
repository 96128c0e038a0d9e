#pragma once
// Start-up helpers shared by the app executables: whether a display exists, the --size
// option's WxH text, and the options every app takes (size, window or headless, script, data and
// screenshot folders), checked and applied in one place.
#include <optional>
#include <string>
#include <vector>

#include "app/host/OperatorScript.h"

namespace orvane {

inline constexpr int kAppExitFailure = 1;
inline constexpr int kAppExitUsage = 2;
inline constexpr int kAppMaxScreenSide = 8192;

struct AppOptions {
  std::string size;  // empty: the app's default
  bool window = false;
  bool headless = false;
  std::string script;
  std::string data;         // sets ORVANE_DATA_DIR
  std::string screenshots;  // made when missing
};

// What the options came to.
struct AppStart {
  int width = 0, height = 0;  // the size, or the defaults given
  std::optional<std::vector<OperatorAction>> actions;
  std::string screenshotFolder;  // absolute; empty without one
};

// Checks the options (a bad size or script and --window with --headless are usage errors,
// exit 2; a folder that cannot be made a failure, exit 1, each printed to stderr) and applies
// them. 0 on success.
int PrepareApp(const AppOptions& options, int defaultWidth, int defaultHeight, AppStart& start);

// True when $DISPLAY or $WAYLAND_DISPLAY is set.
bool HasDisplay();

// "WxH" with whole numbers from 1 to maxSide; false (width and height unchanged) otherwise.
bool ParseScreenSize(const std::string& text, int maxSide, int& width, int& height);

}  // namespace orvane
