// POST /api/mobile/login, form "phone", "password": a mobile token and the visitor's record.
#include "backend/api/Api.h"

namespace orvane::backend {

void RegisterMobileLogin(Routes& routes, ApiContext& context) {
  routes.Post("/api/mobile/login", [&context](const HttpRequest& req, HttpResponse& res) {
    const auto phone = LoginUserId(req, res, "phone");
    if (!phone) return;
    const auto visitor = context.store.FindVisitor(*phone);
    if (!CheckLogin(context, res, "mobile:" + *phone, visitor ? visitor->passwordHash : "",
                    req.Param("password"))) {
      return;
    }
    nlohmann::json user = {
        {"id", visitor->id}, {"name", visitor->name}, {"phone", visitor->phone}, {"email", visitor->email}};
    ReplyNewToken(context, res, TokenKind::Mobile, visitor->id, {{"user", user}});
  });
}

}  // namespace orvane::backend
