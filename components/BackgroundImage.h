#pragma once
// Shows one of the sensor's images full-screen behind the models in a raw image widget,
// fitted to a camera's pixel rectangle with the image's aspect ratio kept. The widget is set
// up once, and again when the camera rectangle changes or the widget lost its texture.
#include "engine/Component.h"
#include "engine/ObjectRef.h"
#include "math/Vector2.h"
#include "math/Vector3.h"

namespace orvane {

class Camera;
class KinectManager;
class RawImage;
class Texture;

class BackgroundImage : public Component {
 public:
  int sensorIndex = 0;
  RawImage* backgroundImage = nullptr;  // none: the one on this object, taken at Start
  ObjectRef<const Camera> backgroundCamera;  // none: no fitting (a copy keeps the same camera)
  float lastCamRectW = 0.0f, lastCamRectH = 0.0f;

  void Start() override;
  void Update() override;
  void RemapReferences(const ReferenceMap& map) override;

 protected:
  BackgroundImage() = default;
  BackgroundImage(const BackgroundImage&) = default;
  virtual Texture* ImageTexture(const KinectManager& manager) const = 0;
  virtual Vector3 ImageScale(const KinectManager& manager) const = 0;
  virtual Vector2 ImageSize(const KinectManager& manager) const = 0;
};

class BackgroundColorImage : public Cloneable<BackgroundColorImage, BackgroundImage> {
 protected:
  Texture* ImageTexture(const KinectManager& manager) const override;
  Vector3 ImageScale(const KinectManager& manager) const override;
  Vector2 ImageSize(const KinectManager& manager) const override;
};

class BackgroundDepthImage : public Cloneable<BackgroundDepthImage, BackgroundImage> {
 protected:
  Texture* ImageTexture(const KinectManager& manager) const override;
  Vector3 ImageScale(const KinectManager& manager) const override;
  Vector2 ImageSize(const KinectManager& manager) const override;
};

class BackgroundInfraredImage : public Cloneable<BackgroundInfraredImage, BackgroundDepthImage> {
 protected:
  Texture* ImageTexture(const KinectManager& manager) const override;
};

class BackgroundUserBodyImage : public Cloneable<BackgroundUserBodyImage, BackgroundDepthImage> {
 protected:
  Texture* ImageTexture(const KinectManager& manager) const override;
};

// Fits a widget of the given layout to a W x H camera rectangle for an iw x ih image: the
// anchored position moves by the pivot shift, the size delta is set. False (nothing changed)
// when a size is 0 or less.
class RectTransform;
bool FitBackgroundRect(RectTransform& rect, Vector2 cameraSize, Vector2 imageSize, Vector3 scale);

}  // namespace orvane
