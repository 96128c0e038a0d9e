#pragma once
// The simulated room of platform/sim seen through a D-series camera (colour RGB8, depth Z16 in
// its depth units, infrared Y8 of the left imager) and, when the scene asks for it
// (sensor.trackingCamera), a T-series tracking camera whose pose sways slowly.
#include <memory>

#include "platform/realsense/RsPipeline.h"
#include "platform/sim/SimScene.h"

namespace orvane::rs::sim {

inline constexpr const char* kDepthCameraName = "Intel RealSense D435";
inline constexpr const char* kDepthCameraSerial = "000000000435";
inline constexpr const char* kTrackingCameraName = "Intel RealSense T265";
inline constexpr const char* kTrackingCameraSerial = "000000000265";
inline constexpr float kDepthUnits = 0.001f;  // metres per Z16 unit
inline constexpr float kBaselineM = 0.05f;    // between the two imagers
inline constexpr float kColorOffsetM = 0.015f;  // colour camera right of the left imager

// The camera's intrinsics for a mode (depth: the left imager, rectified; colour: the RGB camera).
Intrinsics ModeIntrinsics(Stream stream, int width, int height);
// Whether the simulated camera offers the size for the stream (the D-series tables, 30 fps).
bool ModeSupported(Stream stream, int width, int height);

// `model` must have been built.
std::shared_ptr<ContextBackend> MakeSimulatedContext(std::shared_ptr<const orvane::sim::SceneModel> model);

}  // namespace orvane::rs::sim
