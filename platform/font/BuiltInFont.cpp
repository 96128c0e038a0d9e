/*
 * Picks the font path from the environment or the default, then loads it through FontFace.
 */
#include "platform/font/BuiltInFont.h"

#include <cstdlib>
#include <filesystem>

namespace orvane::font {

std::string BuiltInFontPath() {
  const char* env = std::getenv("ORVANE_FONT");
  return env && *env ? std::string(env) : std::string(kDejaVuSansPath);
}

FontFace LoadBuiltInFont() {
  const std::string path = BuiltInFontPath();
  std::error_code ec;
  // Only the default path gets the package hint; other paths rely on FromFile's errors. The
  // error_code overload keeps exists from throwing.
  if (path == kDejaVuSansPath && !std::filesystem::exists(path, ec)) {
    throw FontError("the built-in font " + path +
                    " is missing: install the Debian package fonts-dejavu-core (scripts/setup) or set ORVANE_FONT "
                    "to a TrueType file");
  }
  return FontFace::FromFile(path);
}

}  // namespace orvane::font
