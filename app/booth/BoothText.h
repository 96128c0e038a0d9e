#pragma once
// Numbers on the booth's labels in the default number formatting: shortest form, no trailing
// zeros ("0.3333333" for a third, "30" for thirty).
#include <sstream>
#include <string>

namespace orvane {

inline std::string DefaultNumberText(float v) {
  std::ostringstream s;
  s.precision(7);
  s << v;
  return s.str();
}

}  // namespace orvane
