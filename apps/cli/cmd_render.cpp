// orvane render LINES_FILE --model Clothing/NNNN --out FILE.png [--frame N] [--background IMAGE]
//   [--size WxH] [--portrait] [--window]:
// plays body-frame lines through a tracking manager in play mode, drives and scales a garment
// with them, and draws frame N headless over a background image (plain grey without one) shown
// as the booth shows the sensor's colour image, seen by a camera at the sensor. With --window
// every frame up to N is shown in a desktop window at 30 frames a second instead.
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "Commands.h"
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
#include "kinect/KinectManager.h"
#include "kinect/sensors/SensorData.h"
#include "platform/image/ImageCodec.h"
#include "platform/model/ModelImporter.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectTransform.h"
#include "render/HeadlessContext.h"
#include "render/ImageFiles.h"
#include "render/Renderer.h"
#include "render/SceneMeshes.h"
#include "render/WindowContext.h"

namespace orvane::cli {
namespace {

using render::Renderer;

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

// Lines the replay hands over: every line up to the last newline, and a last one without it.
long CountLines(const std::string& text) {
  long n = 0;
  for (char c : text) n += c == '\n' ? 1 : 0;
  return n + (!text.empty() && text.back() != '\n' ? 1 : 0);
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

// Draws the scene once the garment has been placed in the wanted frame.
class FrameRenderer : public Cloneable<FrameRenderer> {
 public:
  const long* frame = nullptr;
  long wanted = 0;
  Renderer* renderer = nullptr;
  Texture2D* out = nullptr;
  const KinectManager* manager = nullptr;
  AvatarFitting fit;
  bool* done = nullptr;  // outlives the engine that owns this component
  // With a window every frame is shown, paced from `shownFrom`; closing it sets *closed.
  render::WindowContext* window = nullptr;
  bool* closed = nullptr;
  std::chrono::steady_clock::time_point shownFrom;

  void LateUpdate() override {
    if (*done || (!window && *frame != wanted)) return;
    PlaceOnUser();
    render::RenderEngineFrame(*renderer, *meshes_, *GetEngine());
    if (*frame == wanted) {
      renderer->ReadScreen(*out);
      *done = true;
    }
    if (window) Show();
  }

 private:
  std::shared_ptr<render::SceneMeshes> meshes_ = std::make_shared<render::SceneMeshes>();  // GPU meshes

  void Show() {
    renderer->Present();
    window->PollEvents();
    if (window->ShouldClose()) *closed = true;
    std::this_thread::sleep_until(shownFrom + std::chrono::microseconds(33333) * (*frame + 1));
  }

  // Replayed lines carry no avatar root, so the garment's hips are moved onto the user's pelvis.
  void PlaceOnUser() {
    const std::uint64_t user = fit.controller->GetPlayerId();
    const Transform* hips = fit.rig->GetBoneTransform(HumanBone::Hips);
    if (user == 0 || !hips || !manager->IsJointTracked(user, KinectInterop::JointType::Pelvis)) return;
    const Vector3 pelvis = manager->GetJointPosition(user, KinectInterop::JointType::Pelvis);
    Transform& root = fit.controller->GetTransform();
    root.SetPosition(root.Position() + pelvis - hips->Position());
  }
};

int RunRender(const RenderOptions& o) {
  if (o.frame < -1) throw UsageError("--frame", "must be 0 or more");
  if (o.outPath.empty() && !o.window) throw UsageError("--out", "needed without --window");
  const FrameSize size = ParseSize(o.size, o.portrait);
  const auto text = ReadLinesFile(o.linesPath);
  if (!text) return kExitFailure;
  const long lines = CountLines(*text);
  const long wanted = o.frame < 0 ? lines - 1 : o.frame;
  if (wanted < 0 || wanted >= lines) {
    PrintError(o.linesPath + " has " + std::to_string(lines) + " frames, no frame " + std::to_string(wanted));
    return kExitFailure;
  }
  const ModelImportOptions importOptions;
  const auto bytes = ModelBytes(o.model, importOptions);
  if (!bytes) return kExitFailure;

  std::unique_ptr<render::GlContext> context;
  render::WindowContext* window = nullptr;
  std::unique_ptr<Renderer> renderer;
  try {
    if (o.window) {
      render::WindowSettings settings;
      settings.width = size.width;
      settings.height = size.height;
      settings.title = "orvane render " + o.model;
      auto opened = std::make_unique<render::WindowContext>(settings);
      window = opened.get();
      context = std::move(opened);
    } else {
      context = std::make_unique<render::HeadlessContext>();
    }
    renderer = std::make_unique<Renderer>(*context);
  } catch (const std::exception& e) {
    PrintError(std::string(o.window ? "no window: " : "no headless OpenGL: ") + e.what());
    return kExitFailure;
  }

  int result = 0;
  long frame = 0;
  std::optional<Texture2D> background;
  Texture2D picture;
  bool drawn = false;
  bool closed = false;
  LineReplayHooks hooks;
  hooks.addToScene = [&](Engine& engine) { engine.SetScreenSize(size.width, size.height); };
  hooks.started = [&](KinectManager& manager) {
    Engine& engine = *manager.GetEngine();
    const KinectInterop::SensorData* sensor = manager.GetSensorData(0);
    if (!sensor || sensor->colorImageWidth <= 0 || sensor->colorImageHeight <= 0) {
      PrintError("the sensor has no colour image");
      result = kExitFailure;
      return;
    }
    background = BackgroundPicture(o.background, sensor->colorImageWidth, sensor->colorImageHeight);
    if (!background) {
      result = kExitFailure;
      return;
    }
    const auto fit = ImportFittedGarment(engine, *bytes, o.model, importOptions, false);
    if (!fit) {
      result = kExitFailure;
      return;
    }
    auto* drawer = engine.CreateObject("FrameRenderer")->AddComponent<FrameRenderer>();
    drawer->frame = &frame;
    drawer->wanted = wanted;
    drawer->renderer = renderer.get();
    drawer->out = &picture;
    drawer->done = &drawn;
    drawer->manager = &manager;
    drawer->fit = *fit;
    drawer->window = window;
    drawer->closed = &closed;
    drawer->shownFrom = std::chrono::steady_clock::now();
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
  };
  hooks.beforeFrame = [&frame](long n) { frame = n; };
  hooks.stopBefore = [&](long n) { return result != 0 || closed || n > wanted; };
  const int played = PlayBodyLines(*text, 30.0, hooks);
  if (result != 0) return result;
  if (played != 0) return played;
  // The engine, and the drawer with it, are gone here: only what it wrote outside is read.
  if (closed && !drawn) {  // the window was closed before frame N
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
