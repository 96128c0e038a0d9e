#pragma once
// Cuts the tracked users out of the sensor's picture: on every new input frame a filter writes
// the user mask, a chain of 3 x 3 filters cleans it (median, erosion, dilation, blur, inversion;
// a contour band from the dilated and the first eroded mask) and the foreground texture gets the
// colour picture with the mask as alpha (or the mask alone). Masks are R8 textures.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/Component.h"
#include "engine/graphics/Material.h"
#include "engine/graphics/RenderTexture.h"
#include "kinect/bgremoval/ForegroundFilter.h"
#include "kinect/sensors/SensorSettings.h"
#include "math/Color.h"
#include "math/Vector2Int.h"

namespace orvane {

class RawImage;
class TextLabel;

class BackgroundRemovalManager : public Cloneable<BackgroundRemovalManager> {
 public:
  int sensorIndex = 0;
  int playerIndex = -1;  // user slot to keep; -1 keeps all users
  RawImage* foregroundImage = nullptr;  // none: the widget on this object, taken at Start
  PointCloudResolution foregroundImageResolution = PointCloudResolution::ColorCameraResolution;
  bool computeAlphaMaskOnly = false;
  bool invertAlphaMask = false;
  bool applyMedianFilter = false;
  int erodeIterations0 = 0;  // negative counts as 0
  int dilateIterations = 0;
  bool applyGradientFilter = true;
  int erodeIterations = 0;
  bool applyBlurFilter = true;
  Color bodyContourColor{0.0f, 0.0f, 0.0f, 1.0f};
  TextLabel* debugText = nullptr;

  BackgroundRemovalManager() = default;
  BackgroundRemovalManager(const BackgroundRemovalManager& other);

  void Start() override;
  void Update() override;
  void OnDestroy() override;
  void RemapReferences(const ReferenceMap& map) override;

  bool IsBackgroundRemovalInited() const { return bBackgroundRemovalInited; }
  const RenderTexture* GetForegroundTex() const { return foregroundTexture.get(); }
  RenderTexture* GetForegroundTexture() const { return foregroundTexture.get(); }  // for a widget
  const RenderTexture* GetAlphaTex() const { return alphaTexture.get(); }
  const Texture* GetColorTex() const { return colorTexture; }
  uint64_t GetLastBackgroundRemovalTime() const { return lastDepth2SpaceFrameTime; }
  // The colour-camera body-index frame the last mask was made from.
  uint64_t GetLastColorBodyIndexBufferTime() const { return lastColorBodyIndexBufferTime; }
  // Frames the chain has run on since start.
  uint64_t GetProcessedFrameCount() const { return processedFrames_; }
  // The chosen filter (null before start).
  ForegroundFilter* GetFilter() const { return filter_; }

  bool InitBackgroundRemoval(KinectInterop::SensorData* sensorData);
  void FinishBackgroundRemoval(KinectInterop::SensorData* sensorData);
  bool UpdateBackgroundRemoval(KinectInterop::SensorData* sensorData);

  // Renders source through the material into temporary 0 and copies that to the destination.
  static void ApplySimpleFilter(const Texture* source, RenderTexture* destination, const Material* filterMat,
                                RenderTexture* tempTextures);
  // numIterations passes of the material between the two temporaries (none for a count <= 0).
  static void ApplyIterableFilter(const Texture* source, RenderTexture* destination, const Material* filterMat,
                                  int numIterations, RenderTexture* tempTextures);

 private:
  ForegroundFilterContext Context(KinectInterop::SensorData* sd) const;
  void Fail(const std::string& message);

  KinectInterop::SensorData* sensorData = nullptr;
  DepthSensorBase* sensorInt = nullptr;
  Vector2Int textureRes;
  bool bBackgroundRemovalInited = false;
  uint64_t lastDepth2SpaceFrameTime = 0, lastColorBodyIndexBufferTime = 0, lastBodyIndexFrameTime = 0;
  const Texture* colorTexture = nullptr;
  bool bColorTextureCreated = false, bVertexTextureCreated = false;
  std::unique_ptr<RenderTexture> alphaTexture, foregroundTexture;
  RenderTexture temp_[2], contour_[2];
  std::unique_ptr<Material> medianFilterMat, erodeFilterMat, dilateFilterMat, gradientFilterMat, blurFilterMat,
      invertAlphaMat, foregroundMat;
  ForegroundFilter* filter_ = nullptr;
  uint64_t processedFrames_ = 0;
};

// The chain for a clean cut-out from the sensor's body index, as the booth and `orvane sensor run`
// use it: median, four dilations and three erosions (a closing that fills the depth camera's
// holes, one pixel wider) and the blur.
void ConfigureBoothRemoval(BackgroundRemovalManager& removal);

}  // namespace orvane
