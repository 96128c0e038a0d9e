// GET /api/booth/assets: the garment catalogue with absolute thumbnail and model URLs.
#include "backend/api/Api.h"

namespace orvane::backend {

void RegisterBoothAssets(Routes& routes, ApiContext& context) {
  routes.Get("/api/booth/assets", [&context](const HttpRequest& req, HttpResponse& res) {
    if (!Authenticate(context, req, res, TokenKind::Booth)) return;
    // Starts as an array so that an empty catalogue answers [] and not null.
    auto result = nlohmann::json::array();
    for (const auto& asset : context.store.Assets()) {
      // FileUrl gives an empty string for an empty key, so an asset without an image still carries
      // `image_url`, just blank.
      result.push_back({{"id", asset.id},
                        {"title", asset.title},
                        {"image_url", context.FileUrl(asset.imageKey)},
                        {"file_url", context.FileUrl(asset.modelKey)}});
    }
    ReplyJson(res, 200, {{"result", result}});
  });
}

}  // namespace orvane::backend
