#pragma once
// The background-removal programs under their names: the three mask kernels (users' boxes, a
// fixed box, body index) and the mask filters, written over the kernels of ForegroundKernels.h.
// Masks are R8 textures; a program given another format converts through a copy.
#include <string_view>

namespace orvane {

class ProgramRegistry;

namespace KinectShaders {

inline constexpr std::string_view kForegroundBodyShader = "ForegroundFiltBodyShader";
inline constexpr std::string_view kForegroundBodyKernel = "FgFiltBody";
inline constexpr std::string_view kForegroundDistShader = "ForegroundFiltDistShader";
inline constexpr std::string_view kForegroundDistKernel = "FgFiltDist";
inline constexpr std::string_view kForegroundBodyIndexShader = "ForegroundFiltBodyIndexShader";
inline constexpr std::string_view kForegroundBodyIndexKernel = "FgFiltBodyIndex";
inline constexpr std::string_view kErodeShader = "Kinect/ErodeShader";
inline constexpr std::string_view kDilateShader = "Kinect/DilateShader";
inline constexpr std::string_view kMedianShader = "Kinect/MedianShader";
inline constexpr std::string_view kBlurShader = "Kinect/BlurShader";
inline constexpr std::string_view kInvertShader = "Kinect/InvertShader";
inline constexpr std::string_view kGradientShader = "Kinect/GradientShader";
inline constexpr std::string_view kForegroundShader = "Kinect/ForegroundShader";

void RegisterForegroundPrograms(ProgramRegistry& registry);

}  // namespace KinectShaders
}  // namespace orvane
