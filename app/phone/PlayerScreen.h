#pragma once
// The pieces of the player screens beside the player: the view that frames the movie image in
// its part of the screen with a camera at the sensor seeing the garment, the manager that loads
// the garments and puts on the first, and the label with the worn garment's name.
#include "engine/Component.h"
#include "math/Vector3.h"

namespace orvane {

class AppEvents;
class Camera;
class ClothManager;
class RawImage;
class TextLabel;

// On the camera's object: every frame the camera takes the sensor's pose (moved by `offset`) and
// the colour camera's field of view, and the image fills the camera's pixel rectangle, cropped
// to its aspect around the centre as the booth frames the colour image.
class MovieView : public Cloneable<MovieView> {
 public:
  RawImage* image = nullptr;
  Vector3 offset;
  int sensorIndex = 0;

  void LateUpdate() override;
  void RemapReferences(const ReferenceMap& map) override;
};

// Loads the garments of its cloth manager and puts on the first.
class MoviePlayerManager : public Cloneable<MoviePlayerManager> {
 public:
  ClothManager* clothManager = nullptr;
  void Start() override;
  void RemapReferences(const ReferenceMap& map) override;
};

// Shows the name of the garment its cloth manager wears.
class GarmentNameLabel : public Cloneable<GarmentNameLabel> {
 public:
  ClothManager* clothManager = nullptr;
  TextLabel* label = nullptr;
  void Update() override;
  void RemapReferences(const ReferenceMap& map) override;
};

}  // namespace orvane
