#pragma once
// Start-up helpers shared by the app executables: whether a display exists, and the --size
// option's WxH text.
#include <string>

namespace orvane {

// True when $DISPLAY or $WAYLAND_DISPLAY is set.
bool HasDisplay();

// "WxH" with whole numbers from 1 to maxSide; false (width and height unchanged) otherwise.
bool ParseScreenSize(const std::string& text, int maxSide, int& width, int& height);

}  // namespace orvane
