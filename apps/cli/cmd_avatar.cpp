// orvane avatar LINES_FILE --model PATH.fbx|Clothing/NNNN [--mirrored] [--fps F] [--frames A:B]:
// plays body-frame lines through a tracking manager in play mode and drives a garment model with
// an avatar controller and an avatar scaler; prints the garment's root, scale and body bones per
// frame as one JSON object a line.
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "Commands.h"
#include "GarmentModel.h"
#include "JsonVectors.h"
#include "LineReplay.h"
#include "WholeNumber.h"
#include "components/AvatarFitting.h"
#include "engine/Engine.h"
#include "engine/SceneObject.h"
#include "engine/rig/HumanoidRig.h"
#include "kinect/KinectManager.h"
#include "platform/model/ModelImporter.h"

namespace orvane::cli {
namespace {

// Frames A:B print frames A to B - 1; either end may be left out.
struct FrameRange {
  long first = 0;
  long end = std::numeric_limits<long>::max();
  bool Contains(long frame) const { return frame >= first && frame < end; }
};

std::optional<long> ParseFrameNumber(const std::string& text) {
  const auto v = ParseWholeNumber(text, 12);
  return v ? std::optional<long>(static_cast<long>(*v)) : std::nullopt;
}

FrameRange ParseFrames(const std::string& text) {
  FrameRange range;
  if (text.empty()) return range;
  const auto colon = text.find(':');
  const std::string a = colon == std::string::npos ? text : text.substr(0, colon);
  const std::string b = colon == std::string::npos ? std::string() : text.substr(colon + 1);
  const auto first = a.empty() ? std::optional<long>(0) : ParseFrameNumber(a);
  const auto end = b.empty() ? std::optional<long>(range.end) : ParseFrameNumber(b);
  if (colon == std::string::npos || !first || !end || *end < *first) {
    throw UsageError("--frames", "expected A:B with whole numbers A <= B, not " + text);
  }
  return {*first, *end};
}

OrderedJson FrameJson(long frame, const AvatarFitting& fit) {
  Transform& root = fit.controller->GetTransform();
  OrderedJson bones = OrderedJson::object();
  for (HumanBone id : fit.controller->GetHumanBones()) {
    if (Transform* bone = fit.rig->GetBoneTransform(id)) {
      bones[std::string(HumanBoneName(id))] = {{"position", Vec(bone->Position())}, {"rotation", Quat(bone->Rotation())}};
    }
  }
  return {{"frame", frame},
          {"user", fit.controller->GetPlayerId()},
          {"root", Vec(root.Position())},
          {"scale", Vec(root.LocalScale())},
          {"bones", std::move(bones)}};
}

// Prints the garment after every component has run its frame tick.
class FramePrinter : public Cloneable<FramePrinter> {
 public:
  AvatarFitting fit;
  const long* frame = nullptr;
  FrameRange range;

  void LateUpdate() override {
    if (!range.Contains(*frame)) return;
    std::fputs(FrameJson(*frame, fit).dump().c_str(), stdout);
    std::fputc('\n', stdout);
  }
};

struct AvatarOptions {
  std::string linesPath;
  std::string model;
  bool mirrored = false;
  double fps = 30.0;
  std::string frames;
};

int RunAvatar(const AvatarOptions& o) {
  const FrameRange range = ParseFrames(o.frames);
  const auto text = ReadLinesFile(o.linesPath);
  if (!text) return kExitFailure;
  const ModelImportOptions importOptions;
  const auto bytes = ModelBytes(o.model, importOptions);
  if (!bytes) return kExitFailure;

  int result = 0;
  long frame = 0;
  LineReplayHooks hooks;
  // Made once the manager runs, so that the garment's components tick after it in each frame.
  hooks.started = [&](KinectManager& manager) {
    Engine& engine = *manager.GetEngine();
    const auto fit = ImportFittedGarment(engine, *bytes, o.model, importOptions, o.mirrored);
    if (!fit) {
      result = kExitFailure;
      return;
    }
    auto* printer = engine.CreateObject("AvatarFramePrinter")->AddComponent<FramePrinter>();
    printer->fit = *fit;
    printer->frame = &frame;
    printer->range = range;
  };
  hooks.beforeFrame = [&frame](long n) { frame = n; };
  hooks.stopBefore = [&result, &range](long n) { return result != 0 || n >= range.end; };
  const int played = PlayBodyLines(*text, o.fps, hooks);
  return result != 0 ? result : played;
}

ORVANE_CLI_COMMAND("avatar", [](Command& program, int& exitCode) {
  auto* cmd = program.add_subcommand(
      "avatar", "Drive a garment model with replayed body lines, print its root, scale and bones per frame");
  auto o = std::make_shared<AvatarOptions>();
  cmd->add_option("LINES_FILE", o->linesPath, "Body-frame text lines, one per frame (';' between tokens)")->required();
  cmd->add_option("--model", o->model, "An .fbx file, or a built-in garment such as Clothing/0000")->required();
  cmd->add_flag("--mirrored", o->mirrored, "The garment faces the user as a mirror image (turned 180 degrees)");
  AddReplayRateOption(*cmd, o->fps, "Frames per second of the replay");
  cmd->add_option("--frames", o->frames, "Print only frames A to B-1 (A:B, from 0; either end may be left out)");
  cmd->callback([o, &exitCode] { exitCode = RunAvatar(*o); });
});

}  // namespace
}  // namespace orvane::cli
