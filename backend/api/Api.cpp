/*
 * Turns requests into token and login decisions and writes the JSON or plain text answers. A login
 * passes through LoginUserId, CheckLogin and ReplyNewToken in that order; later requests bring the
 * token back to Authenticate, and ReplyLogout ends it. The store is handed a token's digest, while
 * the token itself goes out in the login answer. When LoginUserId, CheckLogin or Authenticate
 * returns nothing or false, the response is already filled in and the caller only has to return.
 */
#include "backend/api/Api.h"

#include "backend/Secrets.h"
#include "backend/UtcTime.h"

namespace orvane::backend {

void ReplyJson(HttpResponse& res, int status, const nlohmann::json& body) {
  res.status = status;
  res.contentType = "application/json";
  // With `replace`, invalid UTF-8 in a string comes out as U+FFFD; the default handler would make
  // dump throw.
  res.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void ReplyText(HttpResponse& res, int status, const std::string& text) {
  res.status = status;
  res.contentType = "text/plain; charset=utf-8";
  res.body = text + "\n";
}

std::optional<std::string> BearerToken(const HttpRequest& req) {
  const std::string header = req.headers.Get("Authorization");
  constexpr std::string_view scheme = "bearer ";
  // Also turns away a header that has the scheme but no token after it.
  if (header.size() <= scheme.size()) return std::nullopt;
  for (size_t i = 0; i < scheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(header[i])) != scheme[i]) return std::nullopt;
  }
  std::string token = header.substr(scheme.size());
  if (!IsRandomKey(token)) return std::nullopt;
  return token;
}

std::optional<int64_t> Authenticate(ApiContext& context, const HttpRequest& req, HttpResponse& res,
                                    TokenKind kind) {
  if (auto token = BearerToken(req)) {
    if (auto account = context.store.TokenAccount(kind, TokenDigest(*token), UnixNow())) return account;
  }
  res.headers.Set("WWW-Authenticate", "Bearer");
  ReplyText(res, 401, "invalid or expired token");
  return std::nullopt;
}

void ReplyNewToken(ApiContext& context, HttpResponse& res, TokenKind kind, int64_t accountId, nlohmann::json extra) {
  // One clock reading serves both the stored expiry and `expires_at`, so the two agree.
  const int64_t now = UnixNow();
  const int64_t lifetime =
      kind == TokenKind::Booth ? context.settings.boothTokenSeconds : context.settings.mobileTokenSeconds;
  const std::string token = RandomKey();
  context.store.AddToken(kind, TokenDigest(token), accountId, now + lifetime, now);
  extra["api_token"] = token;
  extra["expires_at"] = FormatUtc(now + lifetime);
  ReplyJson(res, 200, extra);
}

std::optional<std::string> LoginUserId(const HttpRequest& req, HttpResponse& res, const std::string& idField) {
  if (!req.HasParam(idField) || !req.HasParam("password")) {
    ReplyText(res, 422, idField + " and password are required");
    return std::nullopt;
  }
  std::string id = req.Param(idField);
  if (id.size() > 256) {
    ReplyText(res, 422, idField + " is too long");
    return std::nullopt;
  }
  return id;
}

bool CheckLogin(ApiContext& context, HttpResponse& res, const std::string& throttleKey, const std::string& hash,
                const std::string& password) {
  if (const int64_t waitMs = context.throttle.Admit(throttleKey); waitMs > 0) {
    // Rounded up, so that the client is not told to return too early: 1 ms gives 1 s, 1001 ms
    // gives 2 s.
    const int64_t seconds = (waitMs + 999) / 1000;
    res.headers.Set("Retry-After", std::to_string(seconds));
    ReplyText(res, 429, "too many failed logins, try again in " + std::to_string(seconds) + " s");
    return false;
  }
  auto permit = context.passwordChecks.Enter();
  if (!permit) {
    // The throttle admitted this attempt but no password was checked, so it must not count against
    // the key.
    context.throttle.Forgive(throttleKey);
    res.headers.Set("Retry-After", "1");
    ReplyText(res, 503, "too many logins at once, try again in 1 s");
    return false;
  }
  // VerifyPassword stands first so that it runs for unknown accounts too; the test of `hash` after
  // it keeps a match with unknownUserHash from logging anyone in.
  const bool ok = VerifyPassword(hash.empty() ? context.unknownUserHash : hash, password) && !hash.empty();
  if (!ok) {
    ReplyText(res, 401, "wrong user or password");
    return false;
  }
  context.throttle.Succeeded(throttleKey);
  return true;
}

void ReplyLogout(ApiContext& context, const HttpRequest& req, HttpResponse& res, TokenKind kind) {
  const auto token = BearerToken(req);
  if (!token || !context.store.RevokeToken(kind, TokenDigest(*token), UnixNow())) {
    res.headers.Set("WWW-Authenticate", "Bearer");
    ReplyText(res, 401, "invalid or expired token");
    return;
  }
  ReplyJson(res, 200, {{"result", "logged out"}});
}

nlohmann::json VisitorJson(const Visitor& visitor) {
  return {{"id", visitor.id}, {"name", visitor.name}, {"phone", visitor.phone}, {"email", visitor.email}};
}

bool IsCleanText(const std::string& text, size_t maxBytes) {
  if (text.size() > maxBytes) return false;
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c < 0x20 || c == 0x7f) return false;
      ++i;
      continue;
    }
    int extra = 0;
    uint32_t cp = 0;
    if ((c & 0xe0) == 0xc0) {
      extra = 1;
      cp = c & 0x1f;
    } else if ((c & 0xf0) == 0xe0) {
      extra = 2;
      cp = c & 0x0f;
    } else if ((c & 0xf8) == 0xf0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // The last continuation byte, at i + extra, must lie inside the text; a sequence cut off at
    // the end fails here.
    if (i + extra >= text.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      const auto d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xc0) != 0x80) return false;
      // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 3 * 64 + 0x29 = 0xE9.
      cp = (cp << 6) | (d & 0x3f);
    }
    static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms (C0 AF would decode to 0x2F, below the two-byte minimum of 0x80),
    // values past the end of Unicode, and UTF-16 surrogates.
    if (cp < kMin[extra] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    if (cp >= 0x80 && cp < 0xa0) return false;  // C1 controls
    i += extra + 1;
  }
  return true;
}

}  // namespace orvane::backend
