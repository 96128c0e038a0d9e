#pragma once
// The built-in font: DejaVu Sans from the system's fonts-dejavu-core package, or the TrueType
// file named by $ORVANE_FONT when that is set and not empty.
#include <string>

#include "platform/font/FontFace.h"

namespace orvane::font {

inline constexpr const char* kDejaVuSansPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// $ORVANE_FONT, else kDejaVuSansPath.
std::string BuiltInFontPath();
// Throws FontError; a missing default file says which package provides it.
FontFace LoadBuiltInFont();

}  // namespace orvane::font
