#include "app/host/ProgramSupport.h"

#include <cstdlib>

namespace orvane {

bool HasDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

bool ParseScreenSize(const std::string& text, int maxSide, int& width, int& height) {
  const auto x = text.find('x');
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

}  // namespace orvane
