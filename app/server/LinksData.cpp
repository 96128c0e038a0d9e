/*
 * Holds one set of endpoint addresses for the whole process, built from a single base address. The
 * set is made on first use, and setting another base rewrites its strings in place. The getters
 * return references into it, so a reference kept by a caller shows the new address afterwards.
 */
#include "app/server/LinksData.h"

#include "engine/Files.h"
#include "platform/http/WebRequest.h"

#include <cstdlib>

namespace orvane {
namespace {

// Stops the build when this text and the HTTP layer's own abort text drift apart, so comparing an
// error with either gives the same answer.
static_assert(std::string_view(LinksData::ERR_REQUEST_ABORTED) == http::kAbortedError);

struct Links {
  std::string base, boothLogin, boothEvents, boothBytes, boothAssets, boothLogout, mobileLogin, mobileMedia, mobileLogout;

  // Drops all trailing slashes, since each path below starts with its own; a base ending in "//"
  // would otherwise give three in a row.
  void Set(std::string_view b) {
    while (!b.empty() && b.back() == '/') b.remove_suffix(1);
    base = std::string(b);
    boothLogin = base + "/api/booth/login";
    boothEvents = base + "/api/booth/events";
    boothBytes = base + "/api/booth/bytes";
    boothAssets = base + "/api/booth/assets";
    boothLogout = base + "/api/booth/logout";
    mobileLogin = base + "/api/mobile/login";
    mobileMedia = base + "/api/mobile/media";
    mobileLogout = base + "/api/mobile/logout";
  }
};

// The environment is read once, at the first call; later changes to the variable have no effect. A
// variable that is set but empty counts as unset.
Links& Current() {
  static Links links = [] {
    Links l;
    const char* env = std::getenv("ORVANE_SERVER_URL");
    l.Set(env && *env ? env : LinksData::kDefaultBaseAddress);
    return l;
  }();
  return links;
}

}  // namespace

const std::string& LinksData::BaseAddress() { return Current().base; }
void LinksData::SetBaseAddress(std::string_view base) { Current().Set(base); }
const std::string& LinksData::BoothLogin() { return Current().boothLogin; }
const std::string& LinksData::BoothEvents() { return Current().boothEvents; }
const std::string& LinksData::BoothBytes() { return Current().boothBytes; }
const std::string& LinksData::BoothAssets() { return Current().boothAssets; }
const std::string& LinksData::BoothLogout() { return Current().boothLogout; }
const std::string& LinksData::MobileLogin() { return Current().mobileLogin; }
const std::string& LinksData::MobileMedia() { return Current().mobileMedia; }
const std::string& LinksData::MobileLogout() { return Current().mobileLogout; }
std::string LinksData::DownloadedVideosPath() { return Files::PersistentDataPath() + "/Videos/"; }

}  // namespace orvane
