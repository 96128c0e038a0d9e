#pragma once
// Scene set-up shared by the tracking tests: an engine, a manager object configured before it
// wakes up, scripted bodies.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "kinect/BodyData.h"
#include "kinect/KinectInterop.h"
#include "kinect/KinectManager.h"

namespace orvane::testing {

// A tracked body with all joints tracked, placed at `pos` (world = sensor space here).
inline KinectInterop::BodyData MakeBody(uint64_t id, const Vector3& pos, bool tracked = true) {
  KinectInterop::BodyData body(KinectInterop::kJointCount);
  body.liTrackingID = id;
  body.bIsTracked = tracked;
  body.kinectPos = body.position = pos;
  for (auto& j : body.joint) {
    j.trackingState = KinectInterop::TrackingState::Tracked;
    j.kinectPos = j.position = pos;
  }
  return body;
}

class TrackingScene {
 public:
  TrackingScene() {
    // Keep the tests away from the user's data folder.
    dataDir = std::filesystem::temp_directory_path() / ("orvane-tracking-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dataDir);
    KinectInterop::persistentDataPath = dataDir.string();
    root = engine.CreateObject("KinectController");
    root->SetActive(false);  // components wake up when the test activates the object
  }
  ~TrackingScene() {
    if (KinectManager* m = KinectManager::Instance()) m->StopDepthSensors();
    engine.Destroy(root);
    engine.Step(0.0);
    KinectInterop::persistentDataPath.clear();
    std::error_code ec;
    std::filesystem::remove_all(dataDir, ec);
  }

  template <typename T>
  T* AddSensor(SceneObject* object = nullptr) {
    return (object ? object : root)->AddComponent<T>();
  }
  KinectManager* AddManager() {
    manager = root->AddComponent<KinectManager>();
    return manager;
  }
  // Wakes the manager and its sensors: the manager opens the sensors.
  void Start() { root->SetActive(true); }
  void Step(double seconds = 0.1) { engine.Step(seconds); }

  Engine engine;
  SceneObject* root = nullptr;
  KinectManager* manager = nullptr;
  ScopedLogCapture log;
  std::filesystem::path dataDir;
};

}  // namespace orvane::testing
