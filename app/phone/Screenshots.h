#pragma once
// The player screens' screenshot button: writes the whole screen (both players on the
// comparison screen) as a JPEG "Screenshot TIME.jpg", says where and then pauses the players. A name that
// exists already gets a counter, " (2)", " (3)" ..., so no screenshot overwrites another; the
// time text is the engine time in seconds, independent of the locale.
#include <string>
#include <vector>

#include "app/phone/PhoneSettings.h"
#include "engine/Component.h"

namespace orvane {

class OrvaneMoviePlayer;

// FOLDER/"Screenshot " + seconds + ".jpg", with a counter before ".jpg" when that file exists.
std::string NextScreenshotPath(const std::string& folder, double seconds);

class ScreenshotManager : public Cloneable<ScreenshotManager> {
 public:
  std::vector<OrvaneMoviePlayer*> moviePlayers;
  std::string folder;
  ScreenCapture capture;
  AppEvents* events = nullptr;  // "screenshot" (file), "error" (message)

  void OnCaptureScreenshotClicked();
  void RemapReferences(const ReferenceMap& map) override;

 private:
  bool busy_ = false;
};

}  // namespace orvane
