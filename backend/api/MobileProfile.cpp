// POST /api/mobile/profile, form "name" and/or "email": the visitor changes their own record. This
// is the only way a stored name or e-mail changes; a booth's upload only fills in an empty one.
#include "backend/api/Api.h"

namespace orvane::backend {
namespace {

constexpr size_t kMaxFieldBytes = 1024;

}  // namespace

void RegisterMobileProfile(Routes& routes, ApiContext& context) {
  routes.Post("/api/mobile/profile", [&context](const HttpRequest& req, HttpResponse& res) {
    const auto visitorId = Authenticate(context, req, res, TokenKind::Mobile);
    if (!visitorId) return;
    std::optional<std::string> name, email;
    if (req.HasParam("name")) name = req.Param("name");
    if (req.HasParam("email")) email = req.Param("email");
    if (!name && !email) return ReplyText(res, 422, "name or email is required");
    for (const auto* field : {&name, &email}) {
      if (*field && !IsCleanText(**field, kMaxFieldBytes)) {
        return ReplyText(res, 422, "name and email must be clean text of at most 1024 bytes");
      }
    }
    context.store.UpdateVisitor(*visitorId, name, email);
    const auto visitor = context.store.VisitorById(*visitorId);
    if (!visitor) return ReplyText(res, 404, "no such visitor");
    ReplyJson(res, 200, {{"user", VisitorJson(*visitor)}});
  });
}

}  // namespace orvane::backend
