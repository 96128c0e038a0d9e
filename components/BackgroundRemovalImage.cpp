#include "components/BackgroundRemovalImage.h"

#include "engine/SceneObject.h"
#include "kinect/bgremoval/BackgroundRemovalManager.h"

namespace orvane {

void BackgroundRemovalImage::RemapReferences(const ReferenceMap& map) {
  BackgroundColorImage::RemapReferences(map);
  map.RemapInPlace(removal);
}

Texture* BackgroundRemovalImage::ImageTexture(const KinectManager&) const {
  // Shown only once the cut-out has a frame: until then the widget stays empty, not the room.
  if (!removal || !removal->IsBackgroundRemovalInited() || removal->GetProcessedFrameCount() == 0) return nullptr;
  return removal->GetForegroundTexture();
}

}  // namespace orvane
