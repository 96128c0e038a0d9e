#pragma once
// The phone's three screens: 0, the media library (login, the visitor's movies, downloads);
// 1, the player (the movie behind the garment worn by the recorded visitor, the garment
// selector, play / pause / stop, screenshot, compare, back); 2, the comparison (two players of
// the movie side by side, each with its own garment, one screenshot of both). The widgets carry
// the names operator scripts click; they are kept stable.
#include "app/phone/PhoneSettings.h"

namespace orvane {

class Engine;
class KinectManager;

inline constexpr int kPhoneLibraryScreen = 0;
inline constexpr int kPhonePlayerScreen = 1;
inline constexpr int kPhoneCompareScreen = 2;

// The tracking manager in play mode (no sensor needed), kept across screens; null when it did
// not start.
KinectManager* CreatePhoneTracking(Engine& engine);

// Registers the three screens (they copy `context`) and sets the fixed step. Load
// kPhoneLibraryScreen to begin.
void RegisterPhoneScreens(Engine& engine, const PhoneContext& context);

}  // namespace orvane
