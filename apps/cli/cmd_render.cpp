// orvane render LINES_FILE --model Clothing/NNNN --out FILE.png [--frame N] [--background IMAGE]
//   [--size WxH] [--portrait] [--window]:
// plays body-frame lines through a tracking manager in play mode, drives and scales a garment
// with them, and draws frame N headless over a background image (plain grey without one) shown
// as the booth shows the sensor's colour image, seen by a camera at the sensor. With --window
// every frame up to N is shown in a desktop window at 30 frames a second instead.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Commands.h"
#include "ImageOutput.h"
#include "FrameSize.h"
#include "GarmentModel.h"
#include "LineReplay.h"
#include "components/AvatarFitting.h"
#include "components/PortraitBackground.h"
#include "engine/Camera.h"
#include "engine/Engine.h"
#include "engine/Files.h"
#include "engine/SceneObject.h"
#include "engine/rig/HumanoidRig.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectTransform.h"
#include "kinect/BodyLineReplay.h"
#include "kinect/KinectManager.h"
#include "kinect/sensors/SensorData.h"
#include "platform/image/ImageCodec.h"
#include "platform/model/ModelImporter.h"
#include "render/AppHost.h"
#include "render/ImageFiles.h"

namespace orvane::cli {
namespace {

constexpr int kMaxSide = 8192;
constexpr std::size_t kMaxBackgroundBytes = std::size_t{64} << 20;
const Color32 kGrey{128, 128, 128, 255};

FrameSize ParseSize(const std::string& text, bool portrait) {
  if (text.empty()) return portrait ? FrameSize{1080, 1920} : FrameSize{1280, 720};
  const auto size = ParseFrameSize(text, kMaxSide);
  if (!size) {
    throw UsageError("--size", "expected WxH with whole numbers from 1 to " + std::to_string(kMaxSide) +
                                             ", not " + text);
  }
  if (portrait && size->width > size->height)
    throw UsageError("--size", "--portrait needs a size taller than wide, not " + text);
  return *size;
}

// The picture behind the garment: the given image file, else plain grey of the colour image's size.
std::optional<Texture2D> BackgroundPicture(const std::string& path, int colorWidth, int colorHeight) {
  Texture2D picture;
  if (path.empty()) {
    picture.Reinitialize(colorWidth, colorHeight);
    std::vector<Color32> grey(static_cast<std::size_t>(colorWidth) * colorHeight, kGrey);
    picture.SetPixels32(grey);
    return picture;
  }
  const auto bytes = Files::ReadAllBytes(path, kMaxBackgroundBytes);
  if (!bytes) {
    PrintError("cannot read " + path + " (missing, unreadable or larger than 64 MiB)");
    return std::nullopt;
  }
  if (!ImageCodec::LoadImage(picture, *bytes)) {
    PrintError(path + " is not a complete JPEG or PNG image");
    return std::nullopt;
  }
  return picture;
}

// A canvas behind the cameras with the picture in `rect` (screen pixels).
void AddBackground(Engine& engine, const Texture2D& picture, const Rect& rect) {
  SceneObject* canvas = engine.CreateObject("Background");
  canvas->AddComponent<RectTransform>();
  canvas->AddComponent<Canvas>()->layer = CanvasLayer::BehindCameras;
  SceneObject* image = engine.CreateObject("Image", canvas);
  auto* placed = image->AddComponent<RectTransform>();
  placed->anchorMin = placed->anchorMax = placed->pivot = Vector2::zero;
  placed->sizeDelta = {rect.width, rect.height};
  placed->anchoredPosition = {rect.x, rect.y};
  image->AddComponent<RawImage>()->texture = &picture;
}

struct RenderOptions {
  std::string linesPath;
  std::string model;
  std::string outPath;
  long frame = -1;  // -1: the last
  std::string background;
  std::string size;
  bool portrait = false;
  bool window = false;
};

// Replayed lines carry no avatar root, so on the frames that are drawn the garment's hips are
// moved onto the user's pelvis, after the garment's own components placed it.
class HipsOnPelvis : public Cloneable<HipsOnPelvis> {
 public:
  const bool* placeNow = nullptr;  // outlives the engine that owns this component
  const KinectManager* manager = nullptr;
  AvatarFitting fit;

  void LateUpdate() override {
    if (!*placeNow) return;
    const std::uint64_t user = fit.controller->GetPlayerId();
    const Transform* hips = fit.rig->GetBoneTransform(HumanBone::Hips);
    if (user == 0 || !hips || !manager->IsJointTracked(user, KinectInterop::JointType::Pelvis)) return;
    const Vector3 pelvis = manager->GetJointPosition(user, KinectInterop::JointType::Pelvis);
    Transform& root = fit.controller->GetTransform();
    root.SetPosition(root.Position() + pelvis - hips->Position());
  }
};

// Background, garment and camera once the manager runs, so that the garment's components tick
// after it in each frame. False, with the error printed, when one cannot be made.
bool BuildScene(Engine& engine, KinectManager& manager, const RenderOptions& o, const FrameSize& size,
                const std::vector<std::uint8_t>& bytes, const ModelImportOptions& importOptions,
                std::optional<Texture2D>& background, const bool* placeNow) {
  const KinectInterop::SensorData* sensor = manager.GetSensorData(0);
  if (!sensor || sensor->colorImageWidth <= 0 || sensor->colorImageHeight <= 0) {
    PrintError("the sensor has no colour image");
    return false;
  }
  background = BackgroundPicture(o.background, sensor->colorImageWidth, sensor->colorImageHeight);
  if (!background) return false;
  const auto fit = ImportFittedGarment(engine, bytes, o.model, importOptions, false);
  if (!fit) return false;
  auto* placer = engine.CreateObject("HipsOnPelvis")->AddComponent<HipsOnPelvis>();
  placer->placeNow = placeNow;
  placer->manager = &manager;
  placer->fit = *fit;
  // The image fills the frame's height, centred, its sides cropped (or bordered) to the frame's
  // aspect; a camera at the sensor with the colour camera's vertical view sees what it shows.
  const auto framing = ComputePortraitFraming(static_cast<float>(background->Width()),
                                              static_cast<float>(background->Height()),
                                              static_cast<float>(size.width), static_cast<float>(size.height),
                                              static_cast<float>(size.height));
  AddBackground(engine, *background, framing->backgroundRect);
  // The garment over the background: the camera clears depth only.
  SceneObject* cameraObject = engine.CreateObject("Camera");
  cameraObject->GetTransform().SetPositionAndRotation(sensor->sensorPosePosition, sensor->sensorPoseRotation);
  auto* cam = cameraObject->AddComponent<Camera>();
  cam->clearMode = ClearMode::DepthOnly;
  if (sensor->colorCamIntr && sensor->colorCamIntr->vFOV > 0) cam->fieldOfView = sensor->colorCamIntr->vFOV;
  return true;
}

int RunRender(const RenderOptions& o) {
  if (o.frame < -1) throw UsageError("--frame", "must be 0 or more");
  if (o.outPath.empty() && !o.window) throw UsageError("--out", "needed without --window");
  if (!o.outPath.empty()) CheckImageOutput("--out", o.outPath);
  const FrameSize size = ParseSize(o.size, o.portrait);
  const auto text = ReadLinesFile(o.linesPath);
  if (!text) return kExitFailure;
  BodyLineReplay replay(*text);
  const long lines = static_cast<long>(replay.LineCount());
  const long wanted = o.frame < 0 ? lines - 1 : o.frame;
  if (wanted < 0 || wanted >= lines) {
    PrintError(o.linesPath + " has " + std::to_string(lines) + " frames, no frame " + std::to_string(wanted));
    return kExitFailure;
  }
  const ModelImportOptions importOptions;
  const auto bytes = ModelBytes(o.model, importOptions);
  if (!bytes) return kExitFailure;

  render::AppHostSettings settings;
  settings.window = o.window;
  settings.width = size.width;
  settings.height = size.height;
  settings.title = "orvane render " + o.model;
  settings.stepping = render::Stepping::Fixed;
  settings.framesPerSecond = 30.0;
  settings.paced = o.window;  // shown at the lines' rate
  settings.frameLimit = wanted + 1;
  std::unique_ptr<render::AppHost> host;
  try {
    host = std::make_unique<render::AppHost>(settings);
  } catch (const std::exception& e) {
    PrintError(std::string(o.window ? "no window: " : "no headless OpenGL: ") + e.what());
    return kExitFailure;
  }
  Engine& engine = host->GetEngine();
  KinectManager* manager = StartPlayModeTracking(engine, true);  // info lines, shown with -v
  if (!manager) {
    PrintError("the tracking manager did not start");
    return kExitFailure;
  }
  std::optional<Texture2D> background;
  bool placeNow = false;
  if (!BuildScene(engine, *manager, o, size, *bytes, importOptions, background, &placeNow)) {
    manager->StopDepthSensors();
    return kExitFailure;
  }

  // Headless only frame N is drawn; a window shows every frame up to it.
  Texture2D picture;
  bool drawn = false;
  host->beforeFrame = [&](render::AppHost& h) {
    placeNow = o.window || h.Frame() == wanted;
    if (!placeNow) h.SkipDrawingThisFrame();
    replay.HandNext(*manager);
  };
  host->afterFrame = [&](render::AppHost& h) {
    if (h.Frame() == wanted) drawn = h.ReadScreen(picture);
  };
  const render::StopReason stop = host->Run();
  std::fflush(stdout);
  manager->StopDepthSensors();
  host.reset();
  if (stop == render::StopReason::WindowClosed && !drawn) {  // the window was closed before frame N
    if (o.outPath.empty()) return 0;
    PrintError("the window was closed before frame " + std::to_string(wanted) + ": " + o.outPath + " not written");
    return kExitFailure;
  }
  if (!drawn || picture.Width() != size.width) {
    PrintError("frame " + std::to_string(wanted) + " was not drawn");
    return kExitFailure;
  }
  if (!o.outPath.empty() && !render::SaveImage(o.outPath, picture)) {
    PrintError("cannot write " + o.outPath);
    return kExitFailure;
  }
  return 0;
}

ORVANE_CLI_COMMAND("render", [](Command& program, int& exitCode) {
  auto* cmd = program.add_subcommand(
      "render", "Draw a garment driven by replayed body lines over a background image, write one frame as an image");
  auto o = std::make_shared<RenderOptions>();
  cmd->add_option("LINES_FILE", o->linesPath, "Body-frame text lines, one per frame (';' between tokens)")->required();
  cmd->add_option("--model", o->model, "An .fbx file, or a built-in garment such as Clothing/0000")->required();
  cmd->add_option("--out", o->outPath, "The image to write (.png, .jpg); optional with --window");
  cmd->add_option("--frame", o->frame, "The frame to draw, from 0 (default: the last)");
  cmd->add_option("--background", o->background, "A JPEG or PNG shown as the colour image (default: plain grey)");
  cmd->add_option("--size", o->size, "The frame's size WxH (default 1280x720, 1080x1920 with --portrait)");
  cmd->add_flag("--portrait", o->portrait, "Portrait framing: the colour image cropped to a taller-than-wide frame");
  cmd->add_flag("--window", o->window, "Show the frames up to N in a window (needs a display), 30 a second");
  cmd->callback([o, &exitCode] { exitCode = RunRender(*o); });
});

}  // namespace
}  // namespace orvane::cli
