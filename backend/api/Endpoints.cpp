/*
 * Builds the HTTP routing table by running one setup function per endpoint, each of which adds its
 * own handler to the shared routes.
 */
#include "backend/api/Api.h"

namespace orvane::backend {

// A new endpoint needs both a declaration here and an entry in the table below.
void RegisterBoothLogin(Routes&, ApiContext&);
void RegisterBoothEvents(Routes&, ApiContext&);
void RegisterBoothAssets(Routes&, ApiContext&);
void RegisterBoothBytes(Routes&, ApiContext&);
void RegisterMobileLogin(Routes&, ApiContext&);
void RegisterMobileMedia(Routes&, ApiContext&);
void RegisterMobileLogout(Routes&, ApiContext&);
void RegisterFiles(Routes&, ApiContext&);
void RegisterBoothLogout(Routes&, ApiContext&);
void RegisterBoothVisitorPassword(Routes&, ApiContext&);
void RegisterMobileProfile(Routes&, ApiContext&);

void RegisterEndpoints(Routes& routes, ApiContext& context) {
  // Every entry must have the EndpointSetup signature, so one loop can pass the same routes and
  // context to all.
  static constexpr EndpointSetup kEndpoints[] = {
      RegisterBoothLogin,  RegisterBoothEvents,  RegisterBoothAssets,  RegisterBoothBytes,
      RegisterMobileLogin, RegisterMobileMedia,  RegisterMobileLogout, RegisterFiles,
      RegisterBoothLogout, RegisterBoothVisitorPassword, RegisterMobileProfile,
  };
  for (auto setup : kEndpoints) setup(routes, context);
}

}  // namespace orvane::backend
