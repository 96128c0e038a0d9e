/*
 * Takes a picture of the screen and lets the user keep it as a file. A click on the manager's
 * button pauses the players, hides their play icons and starts a task that waits out the flash and
 * then asks the host for a frame. The host answers later through a callback, which ends the busy
 * state, brings the icons back and hands the picture to the holder. The holder owns the picture
 * from then on and writes it only when asked to save.
 */
#include "app/phone/Screenshots.h"

#include <algorithm>
#include <charconv>

#include "app/host/AppEvents.h"
#include "app/phone/MoviePlayer.h"
#include "app/ui/DialogueManager.h"
#include "engine/Files.h"
#include "engine/Log.h"
#include "engine/ObjectRef.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "engine/graphics/Texture2D.h"
#include "engine/ui/Graphic.h"
#include "platform/image/ImageCodec.h"

namespace orvane {

// The time is written as a float in its shortest form, so 12.5 gives "Screenshot 12.5.jpg", and if
// that exists "Screenshot 12.5 (2).jpg". The file is not created here, so the name counts as free
// only until something writes it.
std::string NextScreenshotPath(const std::string& folder, double seconds) {
  char digits[64];
  const auto result = std::to_chars(digits, digits + sizeof digits, static_cast<float>(seconds));
  const std::string time(digits, result.ec == std::errc() ? result.ptr : digits);
  const std::string stem = Files::Join(folder, "Screenshot " + time);
  std::string path = stem + ".jpg";
  for (int n = 2; Files::Exists(path); ++n) path = stem + " (" + std::to_string(n) + ").jpg";
  return path;
}

void ScreenFlash::Trigger() {
  elapsed_ = 0.0;
  if (image) image->color.a = 1.0f;
}

void ScreenFlash::Update() {
  if (!image) return;
  elapsed_ += Time::FrameDuration();
  // With a duration of 0.3 and 0.1 s elapsed the alpha is about 0.67; a duration of 0 clears the
  // cover at the next update.
  const double left = duration > 0.0 ? 1.0 - elapsed_ / duration : 0.0;
  image->color.a = static_cast<float>(std::clamp(left, 0.0, 1.0));
}

void ScreenFlash::RemapReferences(const ReferenceMap& map) { map.RemapInPlace(image); }

void ScreenshotHolder::RemapReferences(const ReferenceMap& map) { map.RemapInPlace(screenshotImage); }

void ScreenshotHolder::ShowScreenshot(std::shared_ptr<Texture2D> image) {
  capturedScreenshot = std::move(image);
  // The image widget gets a plain pointer, so capturedScreenshot has to keep the picture alive as
  // long as it is shown.
  if (screenshotImage) screenshotImage->texture = capturedScreenshot.get();
  GetSceneObject()->SetActive(true);
  EmitEvent(events, "dialogue", {{"kind", "screenshot"}, {"text", ""}});
}

void ScreenshotHolder::OnSaveClicked() {
  if (!capturedScreenshot) return;
  Files::CreateFolder(folder);
  const std::string path = NextScreenshotPath(folder, Time::EngineTime());
  const std::vector<uint8_t> jpeg = ImageCodec::EncodeToJPG(*capturedScreenshot, 75);
  // An empty result from the encoder counts as a failure, so no empty file is written. The holder
  // stays open either way and saving can be tried again.
  if (jpeg.empty() || !Files::WriteAllBytes(path, jpeg)) {
    Log::Error("Can't write the screenshot " + path);
    EmitEvent(events, "error", {{"message", "Can't write the screenshot"}});
    DialogueManager::ShowMessage("Can't save the screenshot");
    return;
  }
  EmitEvent(events, "screenshot", {{"file", path}});
  DialogueManager::ShowMessage("Saved to: " + path);
}

// Only hides the holder; the picture is kept until the next one replaces it.
void ScreenshotHolder::OnCancelClicked() { GetSceneObject()->SetActive(false); }

void ScreenshotHolder::OnShareClicked() { Log::Error("Sharing a screenshot is not implemented"); }

void ScreenshotManager::Awake() {
  if (flashObject) flashObject->SetActive(false);
}

void ScreenshotManager::OnCaptureScreenshotClicked() {
  if (busy_) return;
  if (!capture || !screenshotHolder) {
    EmitEvent(events, "error", {{"message", "Screenshots are not available"}});
    return;
  }
  // Further clicks are ignored until the capture callback clears this, so the host has to call
  // back even when it has no picture, with null.
  busy_ = true;
  for (OrvaneMoviePlayer* player : moviePlayers) {
    if (player) player->PauseVideo();
  }
  SetPlayIconsShown(false);  // kept off the picture; shown again once it is taken
  if (flashObject) {
    flashObject->SetActive(true);
    if (auto* flash = flashObject->GetComponent<ScreenFlash>()) flash->Trigger();
  }
  StartTask(TakeScreenshot());
}

Task ScreenshotManager::TakeScreenshot() {
  co_await WaitSeconds{waitTime};
  // The cover goes off after waitTime whatever its alpha, so a waitTime shorter than the flash's
  // duration cuts the fade short.
  if (flashObject) flashObject->SetActive(false);
  // The host reads the next frame drawn, the one without the flash.
  ObjectRef<ScreenshotManager> self(this);
  // The answer can come after this component is gone, for instance after a change of screen, so
  // the callback holds a reference it can test instead of `this`.
  capture([self](std::shared_ptr<Texture2D> image) {
    ScreenshotManager* manager = self.Get();
    if (!manager) return;
    manager->busy_ = false;
    manager->SetPlayIconsShown(true);
    if (!image) {
      Log::Error("Can't read the screen for a screenshot");
      EmitEvent(manager->events, "error", {{"message", "Can't take the screenshot"}});
      DialogueManager::ShowMessage("Can't take the screenshot");
      return;
    }
    manager->screenshotHolder->ShowScreenshot(std::move(image));
  });
}

void ScreenshotManager::SetPlayIconsShown(bool shown) {
  for (OrvaneMoviePlayer* player : moviePlayers) {
    // Hiding applies to every icon, but showing only to players that are paused.
    if (player && player->playIcon) player->playIcon->SetActive(shown && player->IsPaused());
  }
}

void ScreenshotManager::RemapReferences(const ReferenceMap& map) {
  map.RemapInPlace(flashObject);
  map.RemapInPlace(screenshotHolder);
  for (auto*& player : moviePlayers) map.RemapInPlace(player);
}

}  // namespace orvane
