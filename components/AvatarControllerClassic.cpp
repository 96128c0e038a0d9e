/*
 * Fills the base controller's slots with bones assigned by hand instead of looking them up in a
 * rig. The base class calls MapBones during setup, once the slot list has its size, and drives
 * these bones like any others. Slots without an assigned bone stay null and are skipped.
 */
#include "components/AvatarControllerClassic.h"

#include "engine/SceneObject.h"

namespace orvane {

namespace {
// Slot of each assigned bone, in the order of AvatarClassicBones (BodyRoot excluded).
constexpr int kSlots[] = {0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17, 18, 19};
}  // namespace

void AvatarControllerClassic::MapBones() {
  Transform* const assigned[] = {Pelvis,        SpineNaval, SpineChest, Neck,      ClavicleLeft, ShoulderLeft,
                                 ElbowLeft,     WristLeft,  ClavicleRight, ShoulderRight, ElbowRight, WristRight,
                                 HipLeft,       KneeLeft,   AnkleLeft,  HipRight,  KneeRight,    AnkleRight};
  // The lists are matched by position. This catches a difference in length but not a changed
  // order.
  static_assert(std::size(kSlots) == std::size(assigned));
  for (std::size_t i = 0; i < std::size(kSlots); ++i) bones[kSlots[i]] = assigned[i];
  bodyRoot = BodyRoot;
}

void AvatarControllerClassic::RemapReferences(const ReferenceMap& map) {
  AvatarController::RemapReferences(map);
  // A bone added to MapBones must be listed here too, or it keeps its old pointer after a remap.
  for (Transform** t : {&Pelvis, &SpineNaval, &SpineChest, &Neck, &ClavicleLeft, &ShoulderLeft, &ElbowLeft,
                        &WristLeft, &ClavicleRight, &ShoulderRight, &ElbowRight, &WristRight, &HipLeft, &KneeLeft,
                        &AnkleLeft, &HipRight, &KneeRight, &AnkleRight, &BodyRoot}) {
    map.RemapInPlace(*t);
  }
}

}  // namespace orvane
