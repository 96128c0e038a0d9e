/*
 * Decides from the headers alone how a request's body is delimited. One pass counts the framing
 * headers and keeps the last value of each; the tests after it refuse combinations that two
 * readers could delimit differently. The result carries either a kind or a nonzero refusal, so
 * refusal is looked at first.
 */
#include "backend/http/Framing.h"

namespace orvane::backend {
namespace {

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

BodyFraming Refused(int status, std::string why) {
  BodyFraming framing;
  framing.refusal = status;
  framing.why = std::move(why);
  return framing;
}

}  // namespace

BodyFraming CheckFraming(const HttpHeaders& headers) {
  int lengths = 0;
  int codings = 0;
  std::string_view length;
  std::string_view coding;
  for (const auto& [name, value] : headers) {
    if (EqualsNoCase(name, "Content-Length")) {
      ++lengths;
      length = Trimmed(value);
    } else if (EqualsNoCase(name, "Transfer-Encoding")) {
      ++codings;
      coding = Trimmed(value);
    } else if (EqualsNoCase(name, "Content-Encoding")) {
      if (!EqualsNoCase(Trimmed(value), "identity")) return Refused(415, "content codings are not accepted");
    }
  }
  BodyFraming framing;
  if (codings > 0) {
    if (codings > 1 || !EqualsNoCase(coding, "chunked")) return Refused(400, "only Transfer-Encoding: chunked is accepted");
    if (lengths > 0) return Refused(400, "Content-Length and Transfer-Encoding together");
    framing.kind = BodyFraming::Kind::Chunked;
    return framing;
  }
  // Without either header there is no body, and kind stays None.
  if (lengths == 0) return framing;
  if (lengths > 1) return Refused(400, "Content-Length appears more than once");
  // Eighteen digits stay below 10^18, so the loop cannot overflow 64 bits. "42" runs through 0, 4
  // and 42; a sign or an inner blank is refused as a non-digit.
  if (length.empty() || length.size() > 18) return Refused(400, "bad Content-Length");
  uint64_t value = 0;
  for (const char c : length) {
    if (c < '0' || c > '9') return Refused(400, "bad Content-Length");
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  framing.kind = BodyFraming::Kind::Length;
  framing.length = value;
  return framing;
}

}  // namespace orvane::backend
