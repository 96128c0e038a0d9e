#pragma once
// The tracking manager's settings as one record: the manager derives from it, so the fields read
// as its own (`manager->getDepthFrames`), and a copy of the manager is one assignment. The part
// the sensors read is its base, SensorHostSettings.
#include <cstdint>
#include <vector>

#include "engine/Event.h"
#include "kinect/gestures/KinectGestureTypes.h"
#include "kinect/KinectUserManager.h"
#include "kinect/sensors/SensorHost.h"

namespace orvane {

class TextLabel;

enum class DisplayImageType : int32_t {
  None = 0,
  Sensor0ColorImage = 1,
  Sensor0DepthImage = 2,
  Sensor0InfraredImage = 3,
  Sensor1ColorImage = 17,
  Sensor1DepthImage = 18,
  Sensor1InfraredImage = 19,
  Sensor2ColorImage = 33,
  Sensor2DepthImage = 34,
  Sensor2InfraredImage = 35,
  UserBodyImage = 257
};

// Everything a copy of the manager takes over (not the user and gesture managers it finds or
// makes, nor play mode).
struct KinectManagerSettings : SensorHostSettings {
  using DepthSensorStartStopEvent = Event<>;

  bool useMultiCamConfig = false;
  ColorTextureType getColorFrames = ColorTextureType::None;
  bool pollFramesInThread = true;
  bool syncDepthAndColor = false;
  bool syncBodyAndDepth = false;
  float maxLeftRightDistance = 0.0f;  // metres; below 0.01 no limit
  int maxTrackedUsers = 0;            // 0 no limit
  bool showAllowedUsersOnly = false;
  UserDetectionOrder userDetectionOrder = UserDetectionOrder::Appearance;
  bool boneOrientationConstraints = true;
  float waitTimeBeforeRemove = 0.0f;  // seconds
  GestureType playerCalibrationPose = GestureType::None;
  std::vector<DisplayImageType> displayImages;
  float displayImageWidthPercent = 0.2f;
  TextLabel* statusInfoText = nullptr;
  DepthSensorStartStopEvent OnDepthSensorsStarted;
  DepthSensorStartStopEvent OnDepthSensorsStopped;
};

}  // namespace orvane
