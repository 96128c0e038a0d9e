/*
 * Keeps one process-wide opener in a function-local static and sends every open through it, so
 * callers need not know which reader is installed.
 */
#include "platform/k4a/K4APlayback.h"

namespace orvane::k4a {
namespace {

PlaybackOpener& CurrentOpener() {
  static PlaybackOpener opener;
  return opener;
}

}  // namespace

std::unique_ptr<K4APlayback> OpenPlayback(const std::string& path, std::string& error) {
  if (!CurrentOpener()) {
    error = "recording playback is not available: " + path;
    return nullptr;
  }
  auto playback = CurrentOpener()(path, error);
  if (!playback && error.empty()) error = "cannot open the recording: " + path;
  return playback;
}

PlaybackOpener SetPlaybackOpener(PlaybackOpener opener) {
  // After the swap the parameter holds the former opener, which is returned.
  CurrentOpener().swap(opener);
  return opener;
}

}  // namespace orvane::k4a
