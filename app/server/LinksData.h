#pragma once
// The server's endpoints: the base address (a setting) followed by a fixed path.
#include <string>
#include <string_view>

namespace orvane {

struct LinksData {
  // Base address used until SetBaseAddress is called: $ORVANE_SERVER_URL, else this.
  static constexpr const char* kDefaultBaseAddress = "https://localhost";

  static const std::string& BaseAddress();
  // Rebuilds every endpoint from `base` (a trailing "/" is dropped).
  static void SetBaseAddress(std::string_view base);

  static const std::string& BoothLogin();
  static const std::string& BoothEvents();
  static const std::string& BoothBytes();
  static const std::string& BoothAssets();
  static const std::string& BoothLogout();
  static const std::string& MobileLogin();
  static const std::string& MobileMedia();
  static const std::string& MobileLogout();
  // The persistent data folder + "/Videos/"; downloaded movies lie in the data folder itself.
  static std::string DownloadedVideosPath();

  static constexpr const char* ERR_REQUEST_ABORTED = "Request aborted";
};

}  // namespace orvane
