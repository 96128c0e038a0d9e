/*
 * Builds the HTTP requests of the booth and the phone with their headers, and turns finished
 * answers into typed records. A caller takes a request from a builder, sends it, waits until it is
 * done and then passes it to the matching reader, where there is one. The readers first rule out
 * transport errors and wrong statuses through Failed and only then parse the body; logins must
 * also carry a usable token. `error` is written only on failure, so callers go by the returned
 * optional and not by the text.
 */
#include "app/server/ServerRequests.h"

#include "app/server/LinksData.h"

#include <algorithm>

namespace orvane::server {
namespace {

// Network or HTTP error, or another status than `wanted` (0: any status below 400).
bool Failed(const http::WebRequest& r, long wanted, std::string& error) {
  // Asked first, because the error state and the status mean something only once the request is
  // done.
  if (!r.IsDone()) {
    error = "request not finished";
  } else if (r.IsNetworkError() || r.IsHttpError()) {
    error = FailureReason(r);
  } else if (wanted != 0 && r.ResponseCode() != wanted) {
    // With `wanted` 200 a 204 ends here as "unexpected status 204"; with `wanted` 0 the same
    // answer passes.
    error = "unexpected status " + std::to_string(r.ResponseCode());
  } else {
    return false;
  }
  return true;
}

template <typename T>
std::optional<T> ReadBody(const http::WebRequest& r, std::string& error) {
  auto record = ParseJsonRecord<T>(r.Text());
  if (!record) error = "answer is not a JSON object";
  return record;
}

template <typename T>
std::optional<T> ReadLogin(const http::WebRequest& r, std::string& error) {
  if (Failed(r, 200, error)) return std::nullopt;
  auto login = ReadBody<T>(r, error);
  // A login without a usable token fails here, since AddBearerToken would later refuse it and
  // leave the header out. If the body did not parse, `login` is empty and the reason set by
  // ReadBody stays.
  if (login && !IsUsableToken(login->api_token)) {
    error = "the server sent no usable token";
    return std::nullopt;
  }
  return login;
}

// Adds the headers to a fresh request and hands it back. With an unusable token the request
// returns with the Accept header alone.
std::shared_ptr<http::WebRequest> WithToken(std::shared_ptr<http::WebRequest> r, std::string_view token) {
  AddJsonAccept(*r);
  AddBearerToken(*r, token);
  return r;
}

}  // namespace

// Cuts to the first line, then to the byte limit, then blanks and trims: "\tbad login\r\nmore"
// gives "bad login", the carriage return having become a trailing space.
std::string ServerReason(std::string_view body) {
  constexpr std::size_t kMaxReasonBytes = 200;
  std::string text(body.substr(0, body.find('\n')));
  if (text.size() > kMaxReasonBytes) {
    // text[cut] is the first byte dropped. If a three-byte character fills bytes 198 to 200, `cut`
    // steps back from 200 to 198 and the whole character goes.
    std::size_t cut = kMaxReasonBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
    text.resize(cut);
  }
  for (char& c : text) {
    // Unsigned, because with a signed char the bytes from 0x80 up would be negative, count as
    // below 0x20 and blank out UTF-8 text.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = ' ';
  }
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string FailureReason(const http::WebRequest& request) {
  // Only an HTTP error has an answer of the server to quote.
  if (!request.IsHttpError()) return request.Error();
  const std::string reason = ServerReason(request.Text());
  return reason.empty() ? request.Error() : request.Error() + ": " + reason;
}

// The empty case needs its own test, as all_of is true for an empty range. A space passes; line
// breaks and bytes from 0x7F up do not.
bool IsUsableToken(std::string_view token) {
  return !token.empty() && std::all_of(token.begin(), token.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c >= 0x20 && c < 0x7F;
  });
}

void AddJsonAccept(http::WebRequest& request) { request.SetRequestHeader("Accept", "application/json"); }

bool AddBearerToken(http::WebRequest& request, std::string_view token) {
  if (!IsUsableToken(token)) return false;
  return request.SetRequestHeader("Authorization", "Bearer " + std::string(token));
}

// Carries no bearer token, since the token comes with this request's answer, through
// ReadBoothLogin.
std::shared_ptr<http::WebRequest> BoothLoginRequest(const std::string& email, const std::string& password) {
  auto r = http::WebRequest::Post(LinksData::BoothLogin(), {{"email", email}, {"password", password}});
  AddJsonAccept(*r);
  return r;
}

std::shared_ptr<http::WebRequest> BoothEventsRequest(std::string_view token) {
  return WithToken(http::WebRequest::Get(LinksData::BoothEvents()), token);
}

std::shared_ptr<http::WebRequest> BoothAssetsRequest(std::string_view token) {
  return WithToken(http::WebRequest::Get(LinksData::BoothAssets()), token);
}

std::shared_ptr<http::WebRequest> BoothLogoutRequest(std::string_view token) {
  return WithToken(http::WebRequest::Get(LinksData::BoothLogout()), token);
}

std::shared_ptr<http::WebRequest> BoothUploadRequest(http::MultipartForm form, std::string_view token) {
  return WithToken(http::WebRequest::Post(LinksData::BoothBytes(), std::move(form)), token);
}

std::shared_ptr<http::WebRequest> MobileLoginRequest(const std::string& phone, const std::string& password) {
  auto r = http::WebRequest::Post(LinksData::MobileLogin(), {{"phone", phone}, {"password", password}});
  AddJsonAccept(*r);
  return r;
}

std::shared_ptr<http::WebRequest> MobileMediaRequest(std::string_view token) {
  return WithToken(http::WebRequest::Get(LinksData::MobileMedia()), token);
}

std::shared_ptr<http::WebRequest> MobileLogoutRequest(std::string_view token) {
  return WithToken(http::WebRequest::Get(LinksData::MobileLogout()), token);
}

std::optional<PCLoginResponse> ReadBoothLogin(const http::WebRequest& request, std::string& error) {
  return ReadLogin<PCLoginResponse>(request, error);
}

std::optional<MobileLoginResponse> ReadMobileLogin(const http::WebRequest& request, std::string& error) {
  return ReadLogin<MobileLoginResponse>(request, error);
}

std::optional<PCEventsResponse> ReadBoothEvents(const http::WebRequest& request, std::string& error) {
  // Any status below 400 is accepted, so a 204 without a body gets past this and is reported as
  // "empty answer" rather than as a bad status.
  if (Failed(request, 0, error)) return std::nullopt;
  if (request.Bytes().empty()) {
    error = "empty answer";
    return std::nullopt;
  }
  return ReadBody<PCEventsResponse>(request, error);
}

std::optional<GetAssetsResponse> ReadBoothAssets(const http::WebRequest& request, std::string& error) {
  if (Failed(request, 200, error)) return std::nullopt;
  return ReadBody<GetAssetsResponse>(request, error);
}

std::optional<MobileMediaResponse> ReadMobileMedia(const http::WebRequest& request, std::string& error) {
  if (Failed(request, 200, error)) return std::nullopt;
  return ReadBody<MobileMediaResponse>(request, error);
}

}  // namespace orvane::server
