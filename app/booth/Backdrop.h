#pragma once
// The recorder screen's backdrop: a picture behind the visitor, who is cut out of the room by
// background removal, in place of the sensor's colour picture.
#include <memory>
#include <string>

#include "engine/Component.h"

namespace orvane {

class Engine;
class SceneObject;
class Texture2D;

// Holds the picture the backdrop widget shows.
class BackdropPicture : public Cloneable<BackdropPicture> {
 public:
  std::shared_ptr<const Texture2D> picture;
};

// Adds, under `parent`, the picture of `file` stretched over it and the cut-out visitor over
// that, fitted like the colour picture. False, with an error logged, when the file cannot be read
// as an image (the caller then shows the room).
bool AddBackdropAndCutOut(Engine& engine, SceneObject* parent, const std::string& file);

}  // namespace orvane
