#include "app/phone/Screenshots.h"

#include <charconv>

#include "app/host/AppEvents.h"
#include "app/phone/MoviePlayer.h"
#include "app/ui/DialogueManager.h"
#include "engine/Files.h"
#include "engine/Log.h"
#include "engine/ObjectRef.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"

namespace orvane {

std::string NextScreenshotPath(const std::string& folder, double seconds) {
  char digits[64];
  const auto result = std::to_chars(digits, digits + sizeof digits, static_cast<float>(seconds));
  const std::string time(digits, result.ec == std::errc() ? result.ptr : digits);
  const std::string stem = Files::Join(folder, "Screenshot " + time);
  std::string path = stem + ".jpg";
  for (int n = 2; Files::Exists(path); ++n) path = stem + " (" + std::to_string(n) + ").jpg";
  return path;
}

void ScreenshotManager::OnCaptureScreenshotClicked() {
  if (busy_) return;
  if (!capture) {
    EmitEvent(events, "error", {{"message", "Screenshots are not available"}});
    return;
  }
  Files::CreateFolder(folder);
  const std::string path = NextScreenshotPath(folder, Time::EngineTime());
  busy_ = true;
  ObjectRef<ScreenshotManager> self(this);
  capture(path, [self, path](bool ok) {
    ScreenshotManager* manager = self.Get();
    if (!manager) return;
    manager->busy_ = false;
    // Paused on the picture taken (after it, so the pause sign is not on it).
    for (OrvaneMoviePlayer* player : manager->moviePlayers) {
      if (player) player->PauseVideo();
    }
    if (!ok) {
      Log::Error("Can't write the screenshot " + path);
      EmitEvent(manager->events, "error", {{"message", "Can't write the screenshot"}});
      DialogueManager::ShowMessage("Can't save the screenshot");
      return;
    }
    EmitEvent(manager->events, "screenshot", {{"file", path}});
    DialogueManager::ShowMessage("Saved to: " + path);
  });
}

void ScreenshotManager::RemapReferences(const ReferenceMap& map) {
  for (auto*& player : moviePlayers) map.RemapInPlace(player);
}

}  // namespace orvane
