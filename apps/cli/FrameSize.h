#pragma once
// A picture size given as WxH on the command line.
#include <optional>
#include <string>

#include "WholeNumber.h"

namespace orvane::cli {

struct FrameSize {
  int width = 0, height = 0;
};

// W and H whole numbers from 1 to maxSide; none for anything else.
inline std::optional<FrameSize> ParseFrameSize(const std::string& text, int maxSide) {
  const auto x = text.find('x');
  if (x == std::string::npos) return std::nullopt;
  const auto w = ParseWholeNumber(std::string_view(text).substr(0, x), 5);
  const auto h = ParseWholeNumber(std::string_view(text).substr(x + 1), 5);
  if (!w || !h || *w < 1 || *h < 1 || *w > maxSide || *h > maxSide) return std::nullopt;
  return FrameSize{static_cast<int>(*w), static_cast<int>(*h)};
}

}  // namespace orvane::cli
