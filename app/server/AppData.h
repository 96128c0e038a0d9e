#pragma once
// Session state shared by every screen for the life of the process; nothing of it is stored.
#include "app/server/ServerJson.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvane {

struct AppData {
  static inline bool loggedIn = false;       // booth: set once the event id arrived
  static inline std::string username;        // booth: e-mail; phone: phone number
  static inline std::string loginToken;      // api_token of the last login
  static inline int32_t pcEventId = 1;       // sent with every upload
  static inline std::optional<MobileLoginResponse::User> mobileUser;
  static inline std::string defaultMoviePath = "DefaultMovie.bytes";
  static inline std::string lastRecordedVideoPath = "Assets/Resources/DefaultMovie.bytes";
  static inline bool canResumeSession = false;
  static inline std::string sessionUsername;
  static inline std::string sessionPhonenumber;
  static inline std::string sessionEmail;
};

}  // namespace orvane
