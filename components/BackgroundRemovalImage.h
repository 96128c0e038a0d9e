#pragma once
// The sensor's colour picture with the users cut out (a background-removal manager's foreground
// texture) in a raw image widget, fitted as the colour image would be.
#include "components/BackgroundImage.h"

namespace orvane {

class BackgroundRemovalManager;

class BackgroundRemovalImage : public Cloneable<BackgroundRemovalImage, BackgroundColorImage> {
 public:
  BackgroundRemovalManager* removal = nullptr;  // none: nothing shown

  void RemapReferences(const ReferenceMap& map) override;

 protected:
  Texture* ImageTexture(const KinectManager& manager) const override;
};

}  // namespace orvane
