/*
 * Polls the tracking manager for a sensor texture and puts it on a raw image widget, resizing the
 * widget to the image's aspect ratio when a camera is set. The base class's Update decides when
 * setup is due and takes texture, scale and size from virtual getters that the subclasses answer
 * for their own stream. The last camera size, kept in the object, and the widget's own texture
 * tell whether setup has been done.
 */
#include "components/BackgroundImage.h"

#include "engine/Camera.h"
#include "engine/SceneObject.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectTransform.h"
#include "kinect/KinectManager.h"

namespace orvane {

bool FitBackgroundRect(RectTransform& rect, Vector2 cameraSize, Vector2 imageSize, Vector3 scale) {
  const float W = cameraSize.x, H = cameraSize.y, iw = imageSize.x, ih = imageSize.y;
  // The negated test also turns away NaN sizes, and it guards the divisions below.
  if (!(W > 0 && H > 0 && iw > 0 && ih > 0)) return false;
  const bool stretchX = rect.anchorMax.x != rect.anchorMin.x;
  const bool stretchY = rect.anchorMax.y != rect.anchorMin.y;
  const Rect r = rect.LocalRect();
  float w = stretchX ? W * (rect.anchorMax.x - rect.anchorMin.x) : r.width;
  float h = stretchY ? H * (rect.anchorMax.y - rect.anchorMin.y) : r.height;
  // A landscape image keeps the height and derives the width; a portrait or square one does the
  // reverse. With anchors 0 to 1, a 1920 x 1080 camera and a 640 x 480 image, w becomes 1080 * 640
  // / 480 = 1440.
  if (iw > ih) {
    w = h * iw / ih;
  } else {
    h = w * ih / iw;
  }
  rect.anchoredPosition += Vector2{(rect.pivot.x - 0.5f) * 2 * scale.x * w, (rect.pivot.y - 0.5f) * 2 * scale.y * h};
  // On a stretched axis the size delta is relative to the anchors, hence the difference: 1440 in
  // 1920 gives -480.
  rect.sizeDelta = {stretchX ? -(W - w) : w, stretchY ? -(H - h) : h};
  return true;
}

void BackgroundImage::Start() {
  if (!backgroundImage) backgroundImage = GetComponent<RawImage>();
}

void BackgroundImage::Update() {
  const KinectManager* manager = KinectManager::Instance();
  if (!manager || !manager->IsInitialized() || !backgroundImage) return;
  Texture* texture = ImageTexture(*manager);
  if (!texture) return;  // no image yet: the widget is left alone until there is one
  Vector2 cam{};
  const Camera* camera = backgroundCamera.Get();
  if (camera) {
    const Rect pixels = camera->PixelRect();
    cam = {pixels.width, pixels.height};
  }
  // Without a camera, cam stays 0 x 0 and equals the initial last size, so only a missing texture
  // triggers setup.
  if (backgroundImage->texture && cam.x == lastCamRectW && cam.y == lastCamRectH) return;
  const Vector2 imageSize = ImageSize(*manager);
  RectTransform* rect = backgroundImage->GetComponent<RectTransform>();
  // Fitting needs a camera, a layout rectangle and sizes above 0; without them the widget is
  // not set up, so it is tried again next frame.
  if (camera && (!rect || !(cam.x > 0 && cam.y > 0 && imageSize.x > 0 && imageSize.y > 0))) return;

  lastCamRectW = cam.x;
  lastCamRectH = cam.y;
  const Vector3 scale = ImageScale(*manager);
  backgroundImage->texture = texture;
  backgroundImage->GetTransform().SetLocalScale(scale);
  backgroundImage->color = Color(1, 1, 1, 1);
  // rect cannot be null here, since the check above returns when there is a camera but no
  // rectangle.
  if (camera) FitBackgroundRect(*rect, cam, imageSize, scale);
}

void BackgroundImage::RemapReferences(const ReferenceMap& map) {
  map.RemapInPlace(backgroundImage);
}

Texture* BackgroundColorImage::ImageTexture(const KinectManager& m) const { return m.GetColorImageTex(sensorIndex); }
Vector3 BackgroundColorImage::ImageScale(const KinectManager& m) const { return m.GetColorImageScale(sensorIndex); }
Vector2 BackgroundColorImage::ImageSize(const KinectManager& m) const {
  return {static_cast<float>(m.GetColorImageWidth(sensorIndex)), static_cast<float>(m.GetColorImageHeight(sensorIndex))};
}

Texture* BackgroundDepthImage::ImageTexture(const KinectManager& m) const { return m.GetDepthImageTex(sensorIndex); }
Vector3 BackgroundDepthImage::ImageScale(const KinectManager& m) const { return m.GetDepthImageScale(sensorIndex); }
Vector2 BackgroundDepthImage::ImageSize(const KinectManager& m) const {
  return {static_cast<float>(m.GetDepthImageWidth(sensorIndex)), static_cast<float>(m.GetDepthImageHeight(sensorIndex))};
}

// Only the texture differs; scale and size are inherited from the depth image.
Texture* BackgroundInfraredImage::ImageTexture(const KinectManager& m) const {
  return m.GetInfraredImageTex(sensorIndex);
}
Texture* BackgroundUserBodyImage::ImageTexture(const KinectManager& m) const { return m.GetUsersImageTex(sensorIndex); }

}  // namespace orvane
