/*
 * Starts a play-mode tracking manager and feeds it text lines, which are cut once at construction
 * into offsets and then copied out one per call.
 */
#include "kinect/BodyLineReplay.h"

#include <algorithm>

#include "engine/Engine.h"
#include "engine/SceneObject.h"
#include "kinect/KinectManager.h"
#include "kinect/sensors/k4a/DummyK4AInterface.h"

namespace orvane {

KinectManager* StartPlayModeTracking(Engine& engine, bool logMessages, const std::string& objectName) {
  SceneObject* controller = engine.CreateObject(objectName);
  // Inactive until its fields are set, so that the manager starts with them once the object is
  // activated.
  controller->SetActive(false);
  controller->AddComponent<DummyK4AInterface>();
  KinectManager* manager = controller->AddComponent<KinectManager>();
  manager->pollFramesInThread = false;  // the dummy sensor delivers nothing to poll for
  manager->consoleLogMessages = logMessages;
  controller->SetActive(true);
  if (!manager->IsInitialized()) return nullptr;
  manager->EnablePlayMode(true);
  return manager;
}

BodyLineReplay::BodyLineReplay(std::string text) : text_(std::move(text)) {
  for (std::size_t start = 0; start < text_.size();) {
    // Without a further newline the end is the text's size, which also ends the loop: "a\r\nb"
    // gives {0, 1} and {3, 1}.
    const std::size_t end = std::min(text_.find('\n', start), text_.size());
    std::size_t length = end - start;
    if (length > 0 && text_[start + length - 1] == '\r') --length;
    lines_.push_back({start, length});
    start = end + 1;
  }
}

std::string_view BodyLineReplay::Line(std::size_t index) const {
  if (index >= lines_.size()) return {};
  return std::string_view(text_).substr(lines_[index].start, lines_[index].length);
}

bool BodyLineReplay::HandNext(KinectManager& manager) {
  if (Done()) return false;
  manager.SetBodyFrameData(std::string(Line(next_++)));
  return true;
}

}  // namespace orvane
