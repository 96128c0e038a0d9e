#pragma once
// The pieces of the player screens beside the player: the view that frames the movie image in
// its part of the screen with a camera at the sensor seeing the garment, the manager that loads
// the garments and puts on the first, and the label with the worn garment's name.
#include <vector>

#include "engine/Component.h"
#include "math/Vector3.h"

namespace orvane {

class AppEvents;
class Camera;
class ClothManager;
class OrvaneMoviePlayer;
class RawImage;
class Slider;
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

// Puts the worn garment's hips on the recorded visitor's pelvis after its avatar controller
// placed it at the frame's recorded root. The root was recorded in the booth's world, whose sensor
// pose the movie does not carry; the phone's play-mode sensor has a pose of its own, so the root
// as it stands would put the garment beside the visitor in the image. `offset` is the player's
// (its garments' parent).
class GarmentOnRecordedBody : public Cloneable<GarmentOnRecordedBody> {
 public:
  ClothManager* clothManager = nullptr;
  Vector3 offset;

  void LateUpdate() override;
  void RemapReferences(const ReferenceMap& map) override;
};

// A slider over the movie's frames: it follows the frame shown, and dragging it seeks every player
// to the frame under the pointer.
class SeekBar : public Cloneable<SeekBar> {
 public:
  Slider* slider = nullptr;
  std::vector<OrvaneMoviePlayer*> players;  // the first is followed

  void Awake() override;
  void LateUpdate() override;
  void RemapReferences(const ReferenceMap& map) override;

 private:
  bool following_ = false;  // the value is being set from the player
};

}  // namespace orvane
