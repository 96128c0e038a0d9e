/*
 * Converts gesture values to and from their text names through one fixed table, which both
 * directions scan from the front. A listed value therefore survives a round trip through its name,
 * while the decimal text produced for an unlisted value does not parse back.
 */
#include "kinect/gestures/KinectGestureTypes.h"

#include <array>
#include <utility>

namespace orvane {
namespace {

// The size covers the values 0 to 30 (31 rows) plus the ten user gestures, 41 in total. A new enum
// member needs a row here and a larger size. A size larger than the number of rows would leave
// trailing pairs with a null name, which the string comparison in TryParseGestureType must not
// meet.
constexpr std::array<std::pair<GestureType, const char*>, 41> kNames{{
    {GestureType::None, "None"},
    {GestureType::RaiseRightHand, "RaiseRightHand"},
    {GestureType::RaiseLeftHand, "RaiseLeftHand"},
    {GestureType::Psi, "Psi"},
    {GestureType::Tpose, "Tpose"},
    {GestureType::Stop, "Stop"},
    {GestureType::Wave, "Wave"},
    {GestureType::SwipeLeft, "SwipeLeft"},
    {GestureType::SwipeRight, "SwipeRight"},
    {GestureType::SwipeUp, "SwipeUp"},
    {GestureType::SwipeDown, "SwipeDown"},
    {GestureType::ZoomIn, "ZoomIn"},
    {GestureType::ZoomOut, "ZoomOut"},
    {GestureType::Wheel, "Wheel"},
    {GestureType::Jump, "Jump"},
    {GestureType::Squat, "Squat"},
    {GestureType::Push, "Push"},
    {GestureType::Pull, "Pull"},
    {GestureType::ShoulderLeftFront, "ShoulderLeftFront"},
    {GestureType::ShoulderRightFront, "ShoulderRightFront"},
    {GestureType::LeanLeft, "LeanLeft"},
    {GestureType::LeanRight, "LeanRight"},
    {GestureType::LeanForward, "LeanForward"},
    {GestureType::LeanBack, "LeanBack"},
    {GestureType::KickLeft, "KickLeft"},
    {GestureType::KickRight, "KickRight"},
    {GestureType::Run, "Run"},
    {GestureType::RaisedRightHorizontalLeftHand, "RaisedRightHorizontalLeftHand"},
    {GestureType::RaisedLeftHorizontalRightHand, "RaisedLeftHorizontalRightHand"},
    {GestureType::TouchRightElbow, "TouchRightElbow"},
    {GestureType::TouchLeftElbow, "TouchLeftElbow"},
    {GestureType::UserGesture1, "UserGesture1"},
    {GestureType::UserGesture2, "UserGesture2"},
    {GestureType::UserGesture3, "UserGesture3"},
    {GestureType::UserGesture4, "UserGesture4"},
    {GestureType::UserGesture5, "UserGesture5"},
    {GestureType::UserGesture6, "UserGesture6"},
    {GestureType::UserGesture7, "UserGesture7"},
    {GestureType::UserGesture8, "UserGesture8"},
    {GestureType::UserGesture9, "UserGesture9"},
    {GestureType::UserGesture10, "UserGesture10"},
}};

}  // namespace

std::string ToString(GestureType gesture) {
  for (const auto& [g, name] : kNames) {
    if (g == gesture) return name;
  }
  // The value 42, for example, has no row and gives "42".
  return std::to_string(static_cast<int32_t>(gesture));
}

// The match is exact and case-sensitive. On failure `gesture` keeps what the caller put there, and
// "None" counts as a known name.
bool TryParseGestureType(const std::string& name, GestureType& gesture) {
  for (const auto& [g, n] : kNames) {
    if (name == n) {
      gesture = g;
      return true;
    }
  }
  return false;
}

}  // namespace orvane
