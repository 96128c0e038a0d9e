#pragma once
// The player screens' screenshot button. A click pauses the players and flashes the screen; once
// the flash is over the next frame drawn (both players on the comparison screen) is taken and
// shown in the screenshot holder, whose Save writes it as a JPEG "Screenshot TIME.jpg" and says
// where, Cancel closes it, Share is not built (logged). The players stay paused until resumed.
// A name that exists already gets a counter, " (2)", " (3)" ..., so no screenshot overwrites
// another; the time text is the engine time in seconds, independent of the locale.
#include <memory>
#include <string>
#include <vector>

#include "app/phone/PhoneSettings.h"
#include "engine/Component.h"

namespace orvane {

class Image;
class OrvaneMoviePlayer;
class RawImage;
class SceneObject;
class Texture2D;

// FOLDER/"Screenshot " + seconds + ".jpg", with a counter before ".jpg" when that file exists.
std::string NextScreenshotPath(const std::string& folder, double seconds);

// A white cover whose alpha falls from 1 to 0 over `duration` seconds after each Trigger().
class ScreenFlash : public Cloneable<ScreenFlash> {
 public:
  Image* image = nullptr;
  double duration = 0.3;

  void Trigger();
  void Update() override;
  void RemapReferences(const ReferenceMap& map) override;

 private:
  double elapsed_ = 0.0;
};

class ScreenshotHolder : public Cloneable<ScreenshotHolder> {
 public:
  RawImage* screenshotImage = nullptr;
  std::shared_ptr<Texture2D> capturedScreenshot;
  std::string folder;
  AppEvents* events = nullptr;  // "dialogue" (kind "screenshot"), "screenshot" (file), "error" (message)

  // Keeps the picture and shows the holder (its own scene object) with it.
  void ShowScreenshot(std::shared_ptr<Texture2D> image);
  // Writes the picture (JPEG, quality 75) under a new name and shows "Saved to: PATH".
  void OnSaveClicked();
  void OnCancelClicked();
  void OnShareClicked();
  void RemapReferences(const ReferenceMap& map) override;
};

class ScreenshotManager : public Cloneable<ScreenshotManager> {
 public:
  SceneObject* flashObject = nullptr;  // with a ScreenFlash
  std::vector<OrvaneMoviePlayer*> moviePlayers;
  ScreenshotHolder* screenshotHolder = nullptr;
  double waitTime = 0.3;
  ScreenCapture capture;
  AppEvents* events = nullptr;  // "error" (message)

  void Awake() override;
  void OnCaptureScreenshotClicked();
  void RemapReferences(const ReferenceMap& map) override;

 private:
  Task TakeScreenshot();
  void SetPlayIconsShown(bool shown);
  bool busy_ = false;
};

}  // namespace orvane
