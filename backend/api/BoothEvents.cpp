// GET /api/booth/events: every event, the running one first.
#include "backend/UtcTime.h"
#include "backend/api/Api.h"

namespace orvane::backend {

void RegisterBoothEvents(Routes& routes, ApiContext& context) {
  routes.Get("/api/booth/events", [&context](const HttpRequest& req, HttpResponse& res) {
    if (!Authenticate(context, req, res, TokenKind::Booth)) return;
    // Without any event this stays [], where a default json value would be null.
    auto result = nlohmann::json::array();
    // The clock reading decides which event counts as running; the store's order is passed on
    // unchanged, so clients can take the first entry.
    for (const auto& event : context.store.Events(UnixNow())) {
      result.push_back({{"id", event.id},
                        {"title", event.title},
                        {"encryption_key", ""},
                        {"start_time", FormatUtc(event.startTime)}});
    }
    ReplyJson(res, 200, {{"result", result}});
  });
}

}  // namespace orvane::backend
