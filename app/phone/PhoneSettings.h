#pragma once
// The settings the phone app runs with, copied in one place at start-up, and what its screens
// are built with. Defaults: a portrait 1080 x 1920 screen, fixed steps of 0.02 s.
#include <functional>
#include <memory>
#include <string>

namespace orvane {

class AppEvents;
class Texture2D;

struct PhoneSettings {
  int screenWidth = 1080;
  int screenHeight = 1920;
  double fixedStep = 0.02;
  std::string dataFolder;        // downloaded movies ("ID.bytes")
  std::string screenshotFolder;  // screenshots of the screenshot button; empty: the data folder
};

// Reads the next frame once it is drawn and calls `done` with it, null when it cannot be read
// (the app's host does the reading).
using ScreenCapture = std::function<void(std::function<void(std::shared_ptr<Texture2D>)> done)>;

struct PhoneContext {
  PhoneSettings settings;
  AppEvents* events = nullptr;  // may be null
  ScreenCapture capture;        // may be empty: screenshots are refused
};

}  // namespace orvane
