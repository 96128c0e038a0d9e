// orvane calib project|unproject|depth-to-color: the camera model of the dummy sensor's
// calibration (the factory values of a depth camera in its default modes), for operators and tests.
#include <array>
#include <charconv>
#include <iostream>
#include <memory>
#include <string>

#include "Commands.h"
#include "kinect/sensors/k4a/DummyK4AInterface.h"
#include "kinect/sensors/k4a/K4ACameraModel.h"
#include "platform/k4a/K4ACalibration.h"

namespace orvane::cli {
namespace {

// The dummy sensor's calibration, taken from its opened record.
bool DummyCalibration(k4a::Calibration& calib) {
  DummyK4AInterface sensor;
  auto data = sensor.OpenSensor(nullptr, KinectInterop::FrameSource::TypeAll, false, false);
  // A null record ends the test before its members are read; the result is then false and calib
  // stays as the caller made it.
  return data && K4ACameraModel::ToK4ACalibration(data->depthCamIntr.get(), data->colorCamIntr.get(),
                                                  data->depth2ColorExtr.get(), calib);
}

// Shortest text that reads back to the same float, independent of the locale.
std::string Number(float v) {
  std::array<char, 32> buf{};
  // The longest float text fits in 32 characters, so the error code needs no test. to_chars writes
  // no terminating zero, which is why the string is built from the range up to r.ptr. For example,
  // 0.1f gives "0.1".
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  return std::string(buf.data(), r.ptr);
}

// Every name but "color" selects the depth camera; the IsMember check on --camera keeps other
// names from getting here.
k4a::CalibrationType Camera(const std::string& name) {
  return name == "color" ? k4a::CalibrationType::Color : k4a::CalibrationType::Depth;
}

// An invalid conversion is an answer and not a failure, so both outcomes return 0. The values are
// ignored unless the result is Valid.
int Print(k4a::ConversionResult r, std::initializer_list<float> values) {
  if (r != k4a::ConversionResult::Valid) {
    std::cout << "invalid\n";
    return 0;
  }
  std::string line;
  // The line is empty only before the first value, so spaces stand between values and not at the
  // ends: 1.5 and 2 give "1.5 2".
  for (float v : values) line += (line.empty() ? "" : " ") + Number(v);
  std::cout << line << "\n";
  return 0;
}

// The meaning of args depends on the mode: X, Y, Z for "project", and column, row, depth in
// millimetres for the other two. The exit code is a failure only when there is no calibration.
int Run(const std::string& mode, const std::string& camera, const std::array<double, 3>& args) {
  k4a::Calibration calib;
  if (!DummyCalibration(calib)) {
    PrintError("the dummy sensor's calibration is not available");
    return kExitFailure;
  }
  const float a = static_cast<float>(args[0]);
  const float b = static_cast<float>(args[1]);
  const float c = static_cast<float>(args[2]);
  if (mode == "project") {
    k4a::Float2 uv;
    // Source and target are the same camera, so the point is taken in that camera's own space.
    const auto r = calib.Convert3DTo2D({a, b, c}, Camera(camera), Camera(camera), uv);
    return Print(r, {uv.x, uv.y});
  }
  if (mode == "unproject") {
    k4a::Float3 p;
    const auto r = calib.Convert2DTo3D({a, b}, c, Camera(camera), Camera(camera), p);
    return Print(r, {p.x, p.y, p.z});
  }
  // Any mode not handled above ends here. The camera argument is not used, because the direction
  // is fixed from depth to color.
  k4a::Float2 uv;
  const auto r = calib.Convert2DTo2D({a, b}, c, k4a::CalibrationType::Depth, k4a::CalibrationType::Color, uv);
  return Print(r, {uv.x, uv.y});
}

void SetupCalib(Command& program, int& exitCode) {
  auto* cmd = program.add_subcommand("calib", "Camera model of the dummy sensor's calibration");
  cmd->require_subcommand(1);

  struct Options {
    std::string camera = "depth";
    std::array<double, 3> values{};
  };
  auto opts = std::make_shared<Options>();
  const auto addCamera = [&](Command* sub) {
    sub->add_option("--camera", opts->camera, "Camera: depth or color")
        ->check(OneOf({"depth", "color"}))
        ->capture_default_str();
  };

  auto* project = cmd->add_subcommand("project", "3-D point of the camera to its pixel: prints \"u v\" or \"invalid\"");
  addCamera(project);
  project->add_option("X", opts->values[0], "x (any unit)")->required();
  project->add_option("Y", opts->values[1], "y")->required();
  project->add_option("Z", opts->values[2], "z")->required();
  project->callback([opts, &exitCode] { exitCode = Run("project", opts->camera, opts->values); });

  auto* unproject = cmd->add_subcommand(
      "unproject", "Pixel of the camera at a depth to a 3-D point: prints \"x y z\" (millimetres) or \"invalid\"");
  addCamera(unproject);
  unproject->add_option("U", opts->values[0], "pixel column")->required();
  unproject->add_option("V", opts->values[1], "pixel row")->required();
  unproject->add_option("DEPTH_MM", opts->values[2], "depth in millimetres")->required();
  unproject->callback([opts, &exitCode] { exitCode = Run("unproject", opts->camera, opts->values); });

  auto* toColor = cmd->add_subcommand(
      "depth-to-color", "Depth pixel at a depth to its color pixel: prints \"u v\" or \"invalid\"");
  toColor->add_option("U", opts->values[0], "depth pixel column")->required();
  toColor->add_option("V", opts->values[1], "depth pixel row")->required();
  toColor->add_option("DEPTH_MM", opts->values[2], "depth in millimetres")->required();
  toColor->callback([opts, &exitCode] { exitCode = Run("depth-to-color", "depth", opts->values); });
}

ORVANE_CLI_COMMAND("calib", SetupCalib);

}  // namespace
}  // namespace orvane::cli
