#pragma once
// What the endpoint handlers share, and the helpers they answer with. Each endpoint lives in its
// own source and is listed once in api/Endpoints.cpp.
#include "backend/FileStore.h"
#include "backend/LoginThrottle.h"
#include "backend/Notifier.h"
#include "backend/PasswordCheckLimit.h"
#include "backend/Settings.h"
#include "backend/Store.h"
#include "backend/http/Routes.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace orvane::backend {

struct ApiContext {
  Store& store;
  const FileStore& files;
  const ServerSettings& settings;
  LoginThrottle& throttle;
  PasswordCheckLimit& passwordChecks;
  Notifier& notifier;
  std::string publicUrl;      // no trailing slash
  std::string unknownUserHash;  // verified against for unknown accounts, so they answer as slowly

  std::string FileUrl(const std::string& key) const { return key.empty() ? std::string() : publicUrl + "/files/" + key; }
};

using EndpointSetup = void (*)(Routes& routes, ApiContext& context);

// Registers every endpoint and the file URLs.
void RegisterEndpoints(Routes& routes, ApiContext& context);

void ReplyJson(HttpResponse& res, int status, const nlohmann::json& body);
void ReplyText(HttpResponse& res, int status, const std::string& text);

// The body cap (api/BodyCap.cpp). Answers and ends the connection after the answer: for a body
// whose rest was not read, which must not be taken for the next request.
void ReplyAndClose(HttpResponse& res, int status, const std::string& text);
// 413, through ReplyAndClose.
void ReplyTooLarge(HttpResponse& res, uint64_t maxBytes);

// The account of a valid, unexpired token of this kind from the "Authorization: Bearer" header,
// or none after answering 401.
std::optional<int64_t> Authenticate(ApiContext& context, const HttpRequest& req, HttpResponse& res,
                                    TokenKind kind);
// The token of the header when it has the shape of one of ours.
std::optional<std::string> BearerToken(const HttpRequest& req);

// Issues a token of this kind for the account and answers 200 with it (plus `extra` members).
void ReplyNewToken(ApiContext& context, HttpResponse& res, TokenKind kind, int64_t accountId,
                   nlohmann::json extra = nlohmann::json::object());

// The user id of a login form (field `idField`, next to "password"), or none after answering 422
// for a missing field or an id longer than 256 bytes.
std::optional<std::string> LoginUserId(const HttpRequest& req, HttpResponse& res, const std::string& idField);

// Checks a login against the throttle and the password hash; answers 429 or 401 itself and
// returns false then. `hash` is empty for an unknown account.
bool CheckLogin(ApiContext& context, HttpResponse& res, const std::string& throttleKey,
                const std::string& hash, const std::string& password);

// Revokes the request's token of this kind: 200 also when it was revoked before, 401 for an
// unknown, expired or other kind of token.
void ReplyLogout(ApiContext& context, const HttpRequest& req, HttpResponse& res, TokenKind kind);

// The visitor record the phone endpoints answer with.
nlohmann::json VisitorJson(const Visitor& visitor);

// Text that a request may hand in: valid UTF-8 without control characters, at most `maxBytes`.
bool IsCleanText(const std::string& text, size_t maxBytes);

}  // namespace orvane::backend
