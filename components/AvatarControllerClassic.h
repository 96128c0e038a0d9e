#pragma once
// An avatar controller for models without a humanoid rig: the bones are assigned by hand.
#include "components/AvatarController.h"

namespace orvane {

struct AvatarClassicBones {
  Transform* Pelvis = nullptr;
  Transform* SpineNaval = nullptr;
  Transform* SpineChest = nullptr;
  Transform* Neck = nullptr;
  Transform* ClavicleLeft = nullptr;
  Transform* ShoulderLeft = nullptr;
  Transform* ElbowLeft = nullptr;
  Transform* WristLeft = nullptr;
  Transform* ClavicleRight = nullptr;
  Transform* ShoulderRight = nullptr;
  Transform* ElbowRight = nullptr;
  Transform* WristRight = nullptr;
  Transform* HipLeft = nullptr;
  Transform* KneeLeft = nullptr;
  Transform* AnkleLeft = nullptr;
  Transform* HipRight = nullptr;
  Transform* KneeRight = nullptr;
  Transform* AnkleRight = nullptr;
  // Carries the root position instead of the model's own transform.
  Transform* BodyRoot = nullptr;
};

class AvatarControllerClassic : public Cloneable<AvatarControllerClassic, AvatarController>,
                                public AvatarClassicBones {
 public:
  AvatarControllerClassic() = default;
  AvatarControllerClassic(const AvatarControllerClassic& other) = default;

  // Slots 0-3, 5-15 and 17-19 from the assigned bones; the head slot stays empty.
  void MapBones() override;
  void RemapReferences(const ReferenceMap& map) override;
};

}  // namespace orvane
