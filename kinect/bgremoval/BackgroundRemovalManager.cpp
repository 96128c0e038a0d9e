/*
 * Runs background removal for one sensor. Start picks a filter component and InitBackgroundRemoval
 * allocates the textures and materials; from then on Update drives the work. The filter writes
 * alphaTexture, the mask passes rework it in place through temp_, and a last blit fills
 * foregroundTexture, which the widget shows. Frame times remembered from the sensor record keep
 * unchanged input from being processed again. The sensor's point-cloud textures can be shared, so
 * two flags record which were made here and FinishBackgroundRemoval drops just those.
 */
#include "kinect/bgremoval/BackgroundRemovalManager.h"

#include <exception>

#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "engine/TextLabel.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/ui/Graphic.h"
#include "kinect/KinectInterop.h"
#include "kinect/KinectManager.h"
#include "kinect/sensors/DepthSensorBase.h"
#include "kinect/sensors/SensorData.h"
#include "kinect/shaders/ForegroundPrograms.h"
#include "kinect/shaders/KinectPrograms.h"

namespace orvane {

// Copies the settings and leaves the runtime state at its defaults: textures, materials, filter,
// frame times and the initialized flag. A clone therefore has to go through its own Start. A new
// setting must be added to this list, or clones silently fall back to its default.
BackgroundRemovalManager::BackgroundRemovalManager(const BackgroundRemovalManager& o)
    : Cloneable(),
      sensorIndex(o.sensorIndex),
      playerIndex(o.playerIndex),
      foregroundImage(o.foregroundImage),
      foregroundImageResolution(o.foregroundImageResolution),
      computeAlphaMaskOnly(o.computeAlphaMaskOnly),
      invertAlphaMask(o.invertAlphaMask),
      applyMedianFilter(o.applyMedianFilter),
      erodeIterations0(o.erodeIterations0),
      dilateIterations(o.dilateIterations),
      applyGradientFilter(o.applyGradientFilter),
      erodeIterations(o.erodeIterations),
      applyBlurFilter(o.applyBlurFilter),
      bodyContourColor(o.bodyContourColor),
      debugText(o.debugText) {}

// The copy constructor takes both pointers over unchanged, so they are passed through the map
// here. filter_ needs no entry because Start looks it up on the clone's own object.
void BackgroundRemovalManager::RemapReferences(const ReferenceMap& map) {
  map.RemapInPlace(foregroundImage);
  map.RemapInPlace(debugText);
}

// Reports a failure without changing any state; the callers in Start return right after it, which
// leaves bBackgroundRemovalInited false and Update idle.
void BackgroundRemovalManager::Fail(const std::string& message) {
  Log::Error(message);
  if (debugText) debugText->SetText(message);
}

void BackgroundRemovalManager::Start() {
  KinectManager* manager = KinectManager::Instance();
  // A null record stands for three cases at once: no manager, a manager that is not initialized,
  // or no record for this index.
  KinectInterop::SensorData* sd = manager && manager->IsInitialized() ? manager->GetSensorData(sensorIndex) : nullptr;
  if (!sd || !sd->sensorInterface) {
    Fail("Background removal cannot be started, because KinectManager is missing or not initialized.");
    return;
  }
  if (!foregroundImage) foregroundImage = GetComponent<RawImage>();
  // The first filter found wins, in the order bounds, distance, body index. An object with none of
  // them gets a body-index filter, so filter_ is set before the initialization that requires it.
  filter_ = GetComponent<BackgroundRemovalByBodyBounds>();
  if (!filter_) filter_ = GetComponent<BackgroundRemovalByDist>();
  if (!filter_) filter_ = GetComponent<BackgroundRemovalByBodyIndex>();
  if (!filter_) filter_ = GetSceneObject()->AddComponent<BackgroundRemovalByBodyIndex>();
  bool ok = false;
  // An exception thrown during setup ends as an error message here instead of leaving Start.
  try {
    ok = InitBackgroundRemoval(sd);
  } catch (const std::exception& e) {
    Fail(e.what());
    return;
  }
  if (!ok) {
    Fail("Background removal could not be initialized.");
    return;
  }
  if (debugText) debugText->SetText("");
  bBackgroundRemovalInited = true;
}

// Built afresh for each filter call, so a changed playerIndex takes effect with the next processed
// frame and the vertex texture is the sensor's current one. With sensorInt null the vertex texture
// is null too.
ForegroundFilterContext BackgroundRemovalManager::Context(KinectInterop::SensorData* sd) const {
  ForegroundFilterContext ctx;
  ctx.sensorData = sd;
  ctx.sensor = sensorInt;
  ctx.manager = KinectManager::Instance();
  ctx.sensorIndex = sensorIndex;
  ctx.playerIndex = playerIndex;
  ctx.colorResolution = foregroundImageResolution == PointCloudResolution::ColorCameraResolution;
  ctx.textureRes = textureRes;
  ctx.vertexTexture = sensorInt ? sensorInt->pointCloudVertexTexture.get() : nullptr;
  return ctx;
}

bool BackgroundRemovalManager::InitBackgroundRemoval(KinectInterop::SensorData* sd) {
  if (!sd || !sd->sensorInterface) return false;
  GraphicsDevice& device = GraphicsDevice::Current();
  if (!device.SupportsComputeShaders()) return false;
  KinectShaders::EnsureProgramsRegistered(device);
  sensorInt = dynamic_cast<DepthSensorBase*>(sd->sensorInterface);
  if (!sensorInt || !filter_) return false;
  sensorData = sd;
  // The resolution may be chosen here just while the sensor has neither point-cloud texture. Once
  // one exists its size is fixed, and this component adopts the sensor's setting instead of its
  // own.
  if (!sensorInt->pointCloudColorTexture && !sensorInt->pointCloudVertexTexture)
    sensorInt->pointCloudResolution = foregroundImageResolution;
  // The mask follows the sensor's point-cloud resolution, so textures and maps agree in size.
  foregroundImageResolution = sensorInt->pointCloudResolution;
  textureRes = sensorInt->GetPointCloudTexResolution(sd);
  if (!filter_->InitFilter(Context(sd))) return false;

  // Colour: at colour resolution the record's own colour texture is read as it is (no copy per
  // frame); at depth resolution the interface's point-cloud colours, re-projected into the depth
  // camera.
  const bool colorRes = foregroundImageResolution == PointCloudResolution::ColorCameraResolution;
  // The flag is set only if the texture is made here; one that already exists is used and later
  // left to its owner.
  if (!colorRes) {
    if (!sensorInt->pointCloudColorTexture) {
      sensorInt->pointCloudColorTexture = std::make_shared<RenderTexture>(textureRes.x, textureRes.y, TextureFormat::RGBA32);
      bColorTextureCreated = true;
    }
  }
  if (filter_->NeedsVertices() && !sensorInt->pointCloudVertexTexture) {
    sensorInt->pointCloudVertexTexture =
        std::make_shared<RenderTexture>(textureRes.x, textureRes.y, TextureFormat::RGBAHalf);
    bVertexTextureCreated = true;
  }
  // The mask needs a single channel, while the result carries colour plus alpha. Both have the
  // size of the point-cloud texture, as do the four working textures below.
  alphaTexture = std::make_unique<RenderTexture>(textureRes.x, textureRes.y, TextureFormat::R8);
  foregroundTexture = std::make_unique<RenderTexture>(textureRes.x, textureRes.y, TextureFormat::RGBA32);
  for (RenderTexture* t : {&temp_[0], &temp_[1], &contour_[0], &contour_[1]})
    t->Reinitialize(textureRes.x, textureRes.y, TextureFormat::R8);
  const auto material = [](std::string_view name) { return std::make_unique<Material>(std::string(name)); };
  medianFilterMat = material(KinectShaders::kMedianShader);
  erodeFilterMat = material(KinectShaders::kErodeShader);
  dilateFilterMat = material(KinectShaders::kDilateShader);
  gradientFilterMat = material(KinectShaders::kGradientShader);
  blurFilterMat = material(KinectShaders::kBlurShader);
  invertAlphaMat = material(KinectShaders::kInvertShader);
  foregroundMat = material(KinectShaders::kForegroundShader);
  // Of the mask materials, these two are given the texture size. It is set once, since textureRes
  // does not change until the next initialization.
  for (Material* m : {erodeFilterMat.get(), dilateFilterMat.get()}) {
    m->SetInt("_TexResX", textureRes.x);
    m->SetInt("_TexResY", textureRes.y);
  }
  return true;
}

void BackgroundRemovalManager::Update() {
  if (!bBackgroundRemovalInited) return;
  // The record and its sensor go away when the manager stops its sensors: then only our own
  // textures are released and the removal stays inactive.
  const KinectManager* manager = KinectManager::Instance();
  // Comparing pointers also catches a manager that was restarted and now holds a different record
  // under the same index. The old pointers are cleared first so that the release below does not
  // reach into a sensor that is gone.
  if (!manager || !manager->IsInitialized() || manager->GetSensorData(sensorIndex) != sensorData) {
    sensorData = nullptr;
    sensorInt = nullptr;
    // The widget holds a plain pointer to the texture, so it must let go before
    // FinishBackgroundRemoval destroys it. A texture set by someone else is left alone.
    if (foregroundImage && foregroundImage->texture == foregroundTexture.get()) foregroundImage->texture = nullptr;
    FinishBackgroundRemoval(nullptr);
    return;
  }
  UpdateBackgroundRemoval(sensorData);
  // Done once, when the widget has no texture yet; a texture assigned elsewhere is not replaced.
  // The scale comes from the manager's colour image scale, and the white tint leaves the picture's
  // colours unchanged.
  if (foregroundImage && !foregroundImage->texture) {
    foregroundImage->texture = foregroundTexture.get();
    if (const KinectManager* manager = KinectManager::Instance())
      foregroundImage->GetTransform().SetLocalScale(manager->GetColorImageScale(sensorIndex));
    foregroundImage->color = Color(1, 1, 1, 1);
  }
}

// Processes one input frame, or returns early when there is nothing new. The result is true on
// every path, so it does not tell whether a frame was processed.
bool BackgroundRemovalManager::UpdateBackgroundRemoval(KinectInterop::SensorData* sd) {
  if (!sd || !alphaTexture || !filter_) return true;
  // The body-index filter at depth resolution reads the depth camera's map, whose new frames
  // show in its own time.
  const bool depthIndex = !filter_->NeedsVertices() &&
                          foregroundImageResolution == PointCloudResolution::DepthCameraResolution;
  const uint64_t bodyIndexTime = depthIndex ? sd->lastBodyIndexFrameTime : 0;
  // Work is skipped only if all three times are unchanged. Where the depth camera's map is not in
  // use, bodyIndexTime stays 0 and has no say in the comparison.
  if (sd->lastDepth2SpaceFrameTime == lastDepth2SpaceFrameTime &&
      sd->lastColorBodyIndexBufferTime == lastColorBodyIndexBufferTime && bodyIndexTime == lastBodyIndexFrameTime)
    return true;
  lastDepth2SpaceFrameTime = sd->lastDepth2SpaceFrameTime;
  lastColorBodyIndexBufferTime = sd->lastColorBodyIndexBufferTime;
  lastBodyIndexFrameTime = bodyIndexTime;

  const bool colorRes = foregroundImageResolution == PointCloudResolution::ColorCameraResolution;
  // Fetched again for each processed frame, because the sensor may hold a different texture object
  // by then.
  colorTexture = colorRes ? sd->colorImageTexture.get() : sensorInt->pointCloudColorTexture.get();

  // A filter that could not run leaves an empty mask, so the users of an earlier frame do not stay
  // in the picture.
  if (!filter_->ApplyFilter(Context(sd), *alphaTexture)) alphaTexture->Fill(Color::clear);
  ++processedFrames_;
  RenderTexture* mask = alphaTexture.get();
  const int erode0 = std::max(erodeIterations0, 0), dilate = std::max(dilateIterations, 0),
            erode1 = std::max(erodeIterations, 0);
  if (applyMedianFilter) ApplySimpleFilter(mask, mask, medianFilterMat.get(), temp_);
  ApplyIterableFilter(mask, mask, erodeFilterMat.get(), erode0, temp_);
  // The snapshot must be taken between the first erosion and the dilation, since the passes
  // overwrite the mask in place. The gradient pass then receives the dilated mask as its source
  // and this copy as _ErodeTex.
  if (applyGradientFilter) CopyTexture(*mask, contour_[0]);
  ApplyIterableFilter(mask, mask, dilateFilterMat.get(), dilate, temp_);
  if (applyGradientFilter) {
    gradientFilterMat->SetTexture("_ErodeTex", &contour_[0]);
    GraphicsDevice::Current().Blit(mask, contour_[1], *gradientFilterMat);
  }
  ApplyIterableFilter(mask, mask, erodeFilterMat.get(), erode1, temp_);
  if (applyBlurFilter) ApplySimpleFilter(mask, mask, blurFilterMat.get(), temp_);
  // Inversion comes last, so erosion, dilation and blur work on the users and not on the
  // background.
  if (invertAlphaMask) ApplySimpleFilter(mask, mask, invertAlphaMat.get(), temp_);

  if (computeAlphaMaskOnly) {
    GraphicsDevice::Current().Blit(mask, *foregroundTexture);
  } else {
    foregroundMat->SetTexture("_ColorTex", colorTexture);
    foregroundMat->SetTexture("_GradientTex", applyGradientFilter ? &contour_[1] : nullptr);
    // With all three counts at 0 the mask was neither shrunk nor grown, so there is no band to
    // colour and the contour colour is made fully transparent.
    const bool contour = erode0 != 0 || dilate != 0 || erode1 != 0;
    foregroundMat->SetColor("_GradientColor", contour ? bodyContourColor : Color::clear);
    GraphicsDevice::Current().Blit(mask, *foregroundTexture, *foregroundMat);
  }
  return true;
}

// Source and destination may be the same texture: the material reads the source while writing
// temp[0], and the copy back happens afterwards. A missing argument leaves the destination as it
// was.
void BackgroundRemovalManager::ApplySimpleFilter(const Texture* source, RenderTexture* destination,
                                                 const Material* filterMat, RenderTexture* temp) {
  if (!source || !destination || !filterMat || !temp) return;
  GraphicsDevice::Current().Blit(source, temp[0], *filterMat);
  CopyTexture(temp[0], *destination);
}

// The passes swap between the two temporaries, so the result lies in temp[numIterations % 2]. For
// 3 passes the path is 0 to 1, 1 to 0, 0 to 1, and the copy takes temp[1]. With a count of 0 the
// destination is left untouched.
void BackgroundRemovalManager::ApplyIterableFilter(const Texture* source, RenderTexture* destination,
                                                   const Material* filterMat, int numIterations, RenderTexture* temp) {
  if (!source || !destination || numIterations <= 0 || !filterMat || !temp) return;
  CopyTexture(*source, temp[0]);
  for (int i = 0; i < numIterations; ++i) GraphicsDevice::Current().Blit(&temp[i % 2], temp[(i + 1) % 2], *filterMat);
  CopyTexture(temp[numIterations % 2], *destination);
}

// Takes a null record when the sensor's own is gone. The filter is released first, while its
// context can still be built from sensorInt; the sensor's textures are touched only if sensorInt
// is still set. Clearing the flag at the end makes Update and OnDestroy do nothing afterwards.
void BackgroundRemovalManager::FinishBackgroundRemoval(KinectInterop::SensorData* sd) {
  if (filter_) filter_->ReleaseFilter(Context(sd));
  if (sensorInt) {
    if (bColorTextureCreated) sensorInt->pointCloudColorTexture.reset();
    if (bVertexTextureCreated) sensorInt->pointCloudVertexTexture.reset();
  }
  bColorTextureCreated = bVertexTextureCreated = false;
  colorTexture = nullptr;
  alphaTexture.reset();
  foregroundTexture.reset();
  for (RenderTexture* t : {&temp_[0], &temp_[1], &contour_[0], &contour_[1]}) t->Release();
  medianFilterMat.reset(), erodeFilterMat.reset(), dilateFilterMat.reset(), gradientFilterMat.reset();
  blurFilterMat.reset(), invertAlphaMat.reset(), foregroundMat.reset();
  bBackgroundRemovalInited = false;
}

// Meant to run before Start, because the textures are sized from the resolution during
// initialization. With no first erosion, the contour band starts at the median-filtered mask and
// reaches out to the mask after four dilations. Settings not named here, such as inversion and
// contour colour, keep their values.
void ConfigureBoothRemoval(BackgroundRemovalManager& removal) {
  removal.foregroundImageResolution = PointCloudResolution::ColorCameraResolution;
  removal.playerIndex = -1;
  removal.applyMedianFilter = true;
  removal.erodeIterations0 = 0;
  removal.dilateIterations = 4;
  removal.erodeIterations = 3;
  removal.applyGradientFilter = true;
  removal.applyBlurFilter = true;
}

void BackgroundRemovalManager::OnDestroy() {
  if (!bBackgroundRemovalInited) return;
  KinectManager* manager = KinectManager::Instance();
  // The record may already be gone with the manager; then only our own textures are released.
  KinectInterop::SensorData* sd = manager ? manager->GetSensorData(sensorIndex) : nullptr;
  // A record other than the one from initialization means the sensor went away, so neither it nor
  // sensorInt may be used for the release.
  if (sd != sensorData) sd = nullptr, sensorInt = nullptr;
  if (foregroundImage && foregroundImage->texture == foregroundTexture.get()) foregroundImage->texture = nullptr;
  FinishBackgroundRemoval(sd);
}

}  // namespace orvane
