/*
 * Maps a platform code to the functions that create its sensor component and decode its settings,
 * by a linear search of a constant table.
 */
#include "kinect/sensors/SensorKinds.h"

#include <iterator>

#include "kinect/sensors/k4a/DummyK4AInterface.h"
#include "kinect/sensors/k4a/Kinect4AzureInterface.h"
#include "kinect/net/NetClientInterface.h"

namespace orvane {

namespace {

// Each instantiation is a plain function returning the base pointer, which is the signature
// SensorKind::create needs; make_unique itself returns a pointer to the derived type.
template <class Sensor>
std::unique_ptr<DepthSensorBase> Make() {
  return std::make_unique<Sensor>();
}

using KinectInterop::DepthSensorPlatform;

// The RealSense interface does not exist yet.
const SensorKind kKinds[] = {
    {DepthSensorPlatform::Kinect4Azure, &Make<Kinect4AzureInterface>, &Kinect4AzureInterface::DecodeSettings},
    {DepthSensorPlatform::DummyK4A, &Make<DummyK4AInterface>, &DummyK4AInterface::DecodeSettings},
    {DepthSensorPlatform::NetSensor, &Make<NetClientInterface>, &NetClientInterface::DecodeSettings},
};

}  // namespace

const SensorKind* FindSensorKind(DepthSensorPlatform platform) {
  for (const SensorKind& kind : kKinds) {
    if (kind.platform == platform) return &kind;
  }
  // Null tells the caller that the platform has no entry in the table.
  return nullptr;
}

}  // namespace orvane
