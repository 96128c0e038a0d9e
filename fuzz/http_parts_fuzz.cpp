// Arbitrary bytes through the web server's own parsers: multipart bodies split into reads of any
// size, Range headers, Content-Length and Transfer-Encoding framing, URL-encoded forms.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "backend/http/Framing.h"
#include "backend/http/Multipart.h"
#include "backend/http/Range.h"
#include "backend/http/Url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace orvane::backend;
  if (size < 2) return 0;
  // The first byte picks the read size, the second the file size a Range is read against.
  const std::size_t chunk = 1 + data[0] % 97;
  const uint64_t fileSize = data[1] * 37u;
  const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

  size_t delivered = 0;
  int parts = 0;
  MultipartParser parser(
      "xyz", [&](const FormPart&) { return ++parts < 50; },
      [&](const char*, size_t n) {
        delivered += n;
        return true;
      });
  for (std::size_t at = 0; at < text.size(); at += chunk) {
    if (!parser.Feed(text.data() + at, std::min(chunk, text.size() - at))) break;
  }
  if (delivered > text.size()) std::abort();  // part data is never more than the body

  (void)MultipartParser::BoundaryOf(text);
  const ByteRange range = ParseByteRange(&text, fileSize);
  if (range.kind == ByteRange::Kind::Part && (range.length == 0 || range.first + range.length > fileSize)) std::abort();

  HttpHeaders headers;
  const size_t colon = text.find(':');
  if (colon != std::string::npos) headers.Add(text.substr(0, colon), text.substr(colon + 1));
  headers.Add("Content-Length", text);
  (void)CheckFraming(headers);

  std::multimap<std::string, std::string> params;
  ParseUrlEncoded(text, params);
  if (PercentDecoded(text, true).size() > text.size()) std::abort();
  return 0;
}
