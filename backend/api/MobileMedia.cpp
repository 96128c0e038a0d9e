// GET /api/mobile/media: the visitor's movies, newest first. Optional paging: "limit" (at most that
// many) and "before" (only ids below it; the next page starts below the last id of this one).
// The answer is written straight from the rows, in the member order a JSON object of them has; the
// whole list is kept per visitor and sent again, without a copy, while the visitor's media stamp
// is unchanged.
#include "backend/api/Api.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace orvane::backend {
namespace {

void AppendInt(std::string& out, int64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

// A JSON string; text that needs escaping (or is not valid UTF-8) goes through the JSON library.
void AppendString(std::string& out, std::string_view text) {
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u < 0x7f && c != '"' && c != '\\';
  });
  if (plain) {
    out += '"';
    out.append(text);
    out += '"';
    return;
  }
  out += nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void AppendUrl(std::string& out, const ApiContext& context, std::string_view key) {
  if (key.empty()) return AppendString(out, "");
  out += '"';
  out += context.publicUrl;
  out += "/files/";
  out.append(key);
  out += '"';
}

// A positive whole number, 0 when absent; nullopt when malformed.
std::optional<int64_t> PagingParam(const HttpRequest& req, const std::string& name) {
  if (!req.HasParam(name)) return 0;
  const std::string text = req.Param(name);
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
  return value;
}

// Whole lists by visitor, checked against the store's media stamp before each use, so an upload
// through another server on the same database shows at once. Bounded in bytes.
class ListCache {
 public:
  struct Entry {
    std::pair<int64_t, int64_t> stamp;
    std::shared_ptr<const std::string> body;
  };
  std::optional<Entry> Find(int64_t visitor) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(visitor);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
  }
  void Put(int64_t visitor, Entry entry) {
    std::lock_guard lock(mutex_);
    if (auto it = entries_.find(visitor); it != entries_.end()) {
      bytes_ -= it->second.body->size();
      entries_.erase(it);
    }
    if (bytes_ + entry.body->size() > kMaxBytes) {
      entries_.clear();  // rare: start afresh rather than keep usage counts
      bytes_ = 0;
    }
    bytes_ += entry.body->size();
    entries_.emplace(visitor, std::move(entry));
  }

 private:
  static constexpr size_t kMaxBytes = size_t{64} << 20;
  std::mutex mutex_;
  std::unordered_map<int64_t, Entry> entries_;
  size_t bytes_ = 0;
};

std::string RenderList(ApiContext& context, int64_t visitor, int64_t limit, int64_t before) {
  std::string out = "{\"result\":[";
  bool first = true;
  context.store.EachMediaOf(visitor, limit, before, [&](const Store::MediaView& media) {
    if (!first) out += ',';
    first = false;
    out += "{\"event_id\":";
    AppendInt(out, media.eventId);
    out += ",\"event_title\":";
    AppendString(out, media.eventTitle);
    out += ",\"file_url\":";
    AppendUrl(out, context, media.mediaKey);
    out += ",\"id\":";
    AppendInt(out, media.id);
    out += ",\"is_liked\":0,\"likes\":0,\"mime_type\":";
    AppendString(out, media.mimeType);
    out += ",\"thumb_url\":";
    AppendUrl(out, context, media.thumbKey);
    out += '}';
  });
  out += "]}";
  return out;
}

}  // namespace

void RegisterMobileMedia(Routes& routes, ApiContext& context) {
  auto cache = std::make_shared<ListCache>();
  routes.Get("/api/mobile/media", [&context, cache](const HttpRequest& req, HttpResponse& res) {
    const auto visitor = Authenticate(context, req, res, TokenKind::Mobile);
    if (!visitor) return;
    const auto limit = PagingParam(req, "limit");
    const auto before = PagingParam(req, "before");
    if (!limit || !before) return ReplyText(res, 422, "limit and before must be positive whole numbers");
    res.status = 200;
    res.contentType = "application/json";
    if (*limit > 0 || *before > 0) {
      res.body = RenderList(context, *visitor, *limit, *before);
      return;
    }
    // The stamp is read before the rows: a list that an upload overtakes is stored under the
    // older stamp and so rendered again next time.
    const auto stamp = context.store.MediaStamp(*visitor);
    if (auto cached = cache->Find(*visitor); cached && cached->stamp == stamp) {
      res.sharedBody = std::move(cached->body);
      return;
    }
    res.sharedBody = std::make_shared<const std::string>(RenderList(context, *visitor, 0, 0));
    cache->Put(*visitor, {stamp, res.sharedBody});
  });
}

}  // namespace orvane::backend
