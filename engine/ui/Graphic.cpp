/*
 * Keeps an image's fill amount in range; NaN is tested first because std::clamp would let it
 * through.
 */
#include "engine/ui/Graphic.h"

#include <algorithm>
#include <cmath>

namespace orvane {

void Image::SetFillAmount(float amount) { fillAmount_ = std::isnan(amount) ? 0.0f : std::clamp(amount, 0.0f, 1.0f); }

}  // namespace orvane
