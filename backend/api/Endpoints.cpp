/*
 * Calls one setup function per endpoint, each of which adds its route to the server and keeps a
 * reference to the shared context.
 */
#include "backend/api/Api.h"

namespace orvane::backend {

void RegisterBoothLogin(httplib::Server&, ApiContext&);
void RegisterBoothEvents(httplib::Server&, ApiContext&);
void RegisterBoothAssets(httplib::Server&, ApiContext&);
void RegisterBoothBytes(httplib::Server&, ApiContext&);
void RegisterMobileLogin(httplib::Server&, ApiContext&);
void RegisterMobileMedia(httplib::Server&, ApiContext&);
void RegisterMobileLogout(httplib::Server&, ApiContext&);
void RegisterFiles(httplib::Server&, ApiContext&);

void RegisterEndpoints(httplib::Server& server, ApiContext& context) {
  static constexpr EndpointSetup kEndpoints[] = {
      RegisterBoothLogin,  RegisterBoothEvents,  RegisterBoothAssets,  RegisterBoothBytes,
      RegisterMobileLogin, RegisterMobileMedia,  RegisterMobileLogout, RegisterFiles,
  };
  // A new endpoint needs both a declaration above and an entry in the table; with the declaration
  // alone it compiles but its route is never added.
  for (auto setup : kEndpoints) setup(server, context);
}

}  // namespace orvane::backend
