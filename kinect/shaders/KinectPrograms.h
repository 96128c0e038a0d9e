#pragma once
// Registers the sensor image programs and the point-cloud compute programs under their names.
#include <string_view>

namespace orvane {

class GraphicsDevice;
class ProgramRegistry;

namespace KinectShaders {

inline constexpr std::string_view kDepthHistImageShader = "Kinect/DepthHistImageShader";
inline constexpr std::string_view kInfraredImageShader = "Kinect/InfraredImageShader";
inline constexpr std::string_view kUserBodyImageShader = "Kinect/UserBodyImageShader";
inline constexpr std::string_view kUserHistImageShader = "Kinect/UserHistImageShader";
inline constexpr std::string_view kDepthTexShader = "Kinect/DepthTexShader";
inline constexpr std::string_view kPointCloudVertexShader = "PointCloudVertexShaderAll";
inline constexpr std::string_view kPointCloudBodyVertexShader = "PointCloudBodyVertexShaderAll";
inline constexpr std::string_view kBakeVertexTexKernel = "BakeVertexTex";

// Registers (or replaces) all of them, the floor detector's included.
void RegisterPrograms(ProgramRegistry& registry);
// Registers them with the device the first time it is called in the process; later calls do
// nothing, so a program removed afterwards stays missing.
void EnsureProgramsRegistered(GraphicsDevice& device);

}  // namespace KinectShaders
}  // namespace orvane
