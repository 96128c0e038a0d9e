/*
 * Equips a model for user tracking in a fixed order: the rig is bound first, then the controller
 * and the scaler join while the object is inactive.
 */
#include "components/AvatarFitting.h"

#include "engine/SceneObject.h"
#include "engine/rig/HumanoidRig.h"

namespace orvane {

AvatarFitting FitAvatar(SceneObject& model, std::shared_ptr<const RigDefinition> definition,
                        const AvatarControllerSettings& controllerSettings,
                        const AvatarScalerSettings& scalerSettings) {
  AvatarFitting fitting;
  fitting.rig = model.GetComponent<HumanoidRig>();
  if (!fitting.rig) fitting.rig = model.AddComponent<HumanoidRig>();
  // A definition already on the rig wins, and a null argument leaves the rig as it is.
  if (!fitting.rig->Definition() && definition) fitting.rig->SetDefinition(std::move(definition));

  // Settings first, then one wake-up for both.
  const bool active = model.ActiveSelf();
  model.SetActive(false);
  fitting.controller = model.AddComponent<AvatarController>();
  // Assigning through the settings base copies just that part and leaves the component's other
  // state as constructed.
  static_cast<AvatarControllerSettings&>(*fitting.controller) = controllerSettings;
  fitting.scaler = model.AddComponent<AvatarScaler>();
  static_cast<AvatarScalerSettings&>(*fitting.scaler) = scalerSettings;
  model.SetActive(active);
  return fitting;
}

}  // namespace orvane
