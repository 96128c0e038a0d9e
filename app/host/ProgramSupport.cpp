/*
 * Checks the shared command-line options and turns them into an AppStart. PrepareApp tests the
 * size, the window mode and the script before it makes a folder, so a usage error leaves the disk
 * and the environment untouched. It stops at the first fault, and `start` may then be partly
 * filled.
 */
#include "app/host/ProgramSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace orvane {

// A variable that is set but empty counts as no display.
bool HasDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

bool ParseScreenSize(const std::string& text, int maxSide, int& width, int& height) {
  const auto x = text.find('x');
  // At most 11 characters with one 'x' and a digit on each side leave no more than 9 digits for a
  // number, so std::stol below cannot overflow. A second 'x' is caught by the digit loop.
  if (x == std::string::npos || x == 0 || x + 1 >= text.size() || text.size() > 11) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i != x && (text[i] < '0' || text[i] > '9')) return false;
  }
  const long w = std::stol(text.substr(0, x));
  const long h = std::stol(text.substr(x + 1));
  if (w < 1 || h < 1 || w > maxSide || h > maxSide) return false;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

namespace {
bool MakeFolder(const std::string& path, const char* what) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  // A folder that already exists leaves `ec` clear, so only a real failure is printed.
  if (ec) std::fprintf(stderr, "error: cannot make the %s %s: %s\n", what, path.c_str(), ec.message().c_str());
  return !ec;
}
}  // namespace

int PrepareApp(const AppOptions& o, int defaultWidth, int defaultHeight, AppStart& start) {
  start.width = defaultWidth;
  start.height = defaultHeight;
  if (!o.size.empty() && !ParseScreenSize(o.size, kAppMaxScreenSide, start.width, start.height)) {
    std::fprintf(stderr, "error: --size expects WxH with whole numbers from 1 to %d, not %s\n", kAppMaxScreenSide,
                 o.size.c_str());
    return kAppExitUsage;
  }
  if (o.window && o.headless) {
    std::fprintf(stderr, "error: --window and --headless exclude each other\n");
    return kAppExitUsage;
  }
  if (!o.script.empty()) {
    std::string error;
    start.actions = LoadOperatorScript(o.script, error);
    if (!start.actions) {
      std::fprintf(stderr, "error: %s\n", error.c_str());
      return kAppExitUsage;
    }
  }
  if (!o.data.empty()) {
    if (!MakeFolder(o.data, "data folder")) return kAppExitFailure;
    ::setenv("ORVANE_DATA_DIR", std::filesystem::absolute(o.data).c_str(), 1);
  }
  if (!o.screenshots.empty()) {
    if (!MakeFolder(o.screenshots, "screenshot folder")) return kAppExitFailure;
    // Made absolute so that a later change of the working directory does not move the screenshots.
    start.screenshotFolder = std::filesystem::absolute(o.screenshots).string();
  }
  return 0;
}

}  // namespace orvane
