#pragma once
// The requests of the server's endpoints with their headers, and the readers of their answers.
// Requests are built but not sent.
#include "app/server/ServerJson.h"
#include "platform/http/WebRequest.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::server {

// A token that can go into a header: non-empty, printable ASCII only. A token with control or
// other bytes would let a server's answer add headers to our requests.
bool IsUsableToken(std::string_view token);

// "Accept: application/json".
void AddJsonAccept(http::WebRequest& request);
// "Authorization: Bearer TOKEN"; false (and no header) for a token that is not usable.
bool AddBearerToken(http::WebRequest& request, std::string_view token);

std::shared_ptr<http::WebRequest> BoothLoginRequest(const std::string& email, const std::string& password);
std::shared_ptr<http::WebRequest> BoothEventsRequest(std::string_view token);
std::shared_ptr<http::WebRequest> BoothAssetsRequest(std::string_view token);
std::shared_ptr<http::WebRequest> BoothLogoutRequest(std::string_view token);
std::shared_ptr<http::WebRequest> BoothUploadRequest(http::MultipartForm form, std::string_view token);
std::shared_ptr<http::WebRequest> MobileLoginRequest(const std::string& phone, const std::string& password);
std::shared_ptr<http::WebRequest> MobileMediaRequest(std::string_view token);
std::shared_ptr<http::WebRequest> MobileLogoutRequest(std::string_view token);

// What went wrong with a finished request, for the log: the request's error ("HTTP error 401",
// a network error), for an HTTP error followed by the server's reason, the first line of its
// answer ("HTTP error 401: wrong user or password"), control characters blanked and at most 200
// bytes of it.
std::string FailureReason(const http::WebRequest& request);
// The first line of a server's answer as above (empty when there is none).
std::string ServerReason(std::string_view body);

// Readers of finished requests. Each gives the record, or none with the reason in `error`.
// Logins: status 200, a JSON body and a usable token.
std::optional<PCLoginResponse> ReadBoothLogin(const http::WebRequest& request, std::string& error);
std::optional<MobileLoginResponse> ReadMobileLogin(const http::WebRequest& request, std::string& error);
// Events: no network or HTTP error and a non-empty JSON body.
std::optional<PCEventsResponse> ReadBoothEvents(const http::WebRequest& request, std::string& error);
// Garment catalogue and media list: status 200 and a JSON body.
std::optional<GetAssetsResponse> ReadBoothAssets(const http::WebRequest& request, std::string& error);
std::optional<MobileMediaResponse> ReadMobileMedia(const http::WebRequest& request, std::string& error);

}  // namespace orvane::server
