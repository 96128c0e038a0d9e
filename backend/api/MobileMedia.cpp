// GET /api/mobile/media: the visitor's movies, newest first.
#include "backend/api/Api.h"

namespace orvane::backend {

void RegisterMobileMedia(Routes& routes, ApiContext& context) {
  routes.Get("/api/mobile/media", [&context](const HttpRequest& req, HttpResponse& res) {
    const auto visitor = Authenticate(context, req, res, TokenKind::Mobile);
    if (!visitor) return;
    auto result = nlohmann::json::array();
    for (const auto& media : context.store.MediaOf(*visitor)) {
      result.push_back({{"id", media.id},
                        {"event_id", media.eventId},
                        {"mime_type", media.mimeType},
                        {"likes", 0},
                        {"is_liked", 0},
                        {"event_title", media.eventTitle},
                        {"file_url", context.FileUrl(media.mediaKey)},
                        {"thumb_url", context.FileUrl(media.thumbKey)}});
    }
    ReplyJson(res, 200, {{"result", result}});
  });
}

}  // namespace orvane::backend
