#pragma once
// Makes a model follow and fit a user: its humanoid rig gets the rig definition first (the
// controller maps its bones when it wakes up, so a rig bound later would leave every slot
// empty), then the avatar controller and the avatar scaler are added with the given settings
// and woken together.
#include <memory>

#include "components/AvatarController.h"
#include "components/AvatarScaler.h"

namespace orvane {

class SceneObject;
struct RigDefinition;

struct AvatarFitting {
  HumanoidRig* rig = nullptr;
  AvatarController* controller = nullptr;
  AvatarScaler* scaler = nullptr;
};

// Binds the model's rig (added when missing) to `definition` unless it already has one, then
// adds the controller and the scaler. The model's active flag is kept.
AvatarFitting FitAvatar(SceneObject& model, std::shared_ptr<const RigDefinition> definition,
                        const AvatarControllerSettings& controllerSettings = {},
                        const AvatarScalerSettings& scalerSettings = {});

}  // namespace orvane
