#pragma once
// The colour track of recordings made from BGRA frames is MJPG, as the device records it
// (BGRA at 1080p would be 250 MB a second); playing it to a camera started for BGRA decodes it.
#include <memory>

#include "platform/k4a/K4AImage.h"

namespace orvane::k4a::mkv {

inline constexpr int kRecordedJpegQuality = 90;

// The BGRA image as an MJPG image with its time stamp; null when it cannot be encoded.
std::shared_ptr<Image> BgraToMjpg(const Image& bgra, int quality = kRecordedJpegQuality);
// The MJPG image as BGRA of its own size, with its time stamp; null when it is not a JPEG of
// that size.
std::shared_ptr<Image> MjpgToBgra(const Image& mjpg);

}  // namespace orvane::k4a::mkv
