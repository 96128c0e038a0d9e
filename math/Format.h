#pragma once
// Locale-independent fixed-point number text.
#include <string>

namespace orvane {

// `value` with `decimals` (0..9) digits after the point, rounded half away from zero
// (0.25 with one decimal is "0.3"); a value that rounds to zero has no minus sign.
// Non-finite values are written as "nan", "inf" and "-inf".
std::string FormatFixed(float value, int decimals);
void AppendFixed(std::string& out, float value, int decimals);

}  // namespace orvane
