#pragma once
// The settings a booth runs with, copied in one place at start-up. Defaults are what a booth
// needs: a portrait 1080 x 1920 display, the 1280 x 720 colour mode the movie operations assume,
// 30 s recordings at quality 1.0, 30 captured frames a second.
#include <string>

#include "kinect/sensors/k4a/Kinect4AzureSettings.h"

namespace orvane {

class AppEvents;

struct BoothSettings {
  int screenWidth = 1080;
  int screenHeight = 1920;
  K4ASensorModes::ColorCameraMode colorCameraMode = K4ASensorModes::ColorCameraMode::_1280_x_720_30Fps;
  int durationSeconds = 30;   // VideoRecordingSettings::duration
  float quality = 1.0f;       // VideoRecordingSettings::quality
  double captureRate = 30.0;  // fixed steps (captured frames) a second
  // Where movies are saved ("Movie_..." names); empty: the working folder.
  std::string movieFolder;
  bool downloadClothes = true;
  // A picture file (PNG or JPEG): the recorder screen shows the visitor cut out of the room over
  // it. Empty: the room, as the sensor sees it.
  std::string backdropImage;
};

// What the booth's screens are built with.
struct BoothContext {
  BoothSettings settings;
  AppEvents* events = nullptr;  // may be null
};

}  // namespace orvane
