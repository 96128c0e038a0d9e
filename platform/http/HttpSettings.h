#pragma once
// Settings of the HTTP client. A request copies the settings current when it is created.
#include <cstdint>
#include <string>

namespace orvane::http {

struct Settings {
  // Longest wait for a connection (name lookup, TCP and TLS handshakes).
  long connectTimeoutSeconds = 10;
  // A transfer that moves no byte for this long fails.
  long noProgressTimeoutSeconds = 60;
  // Largest response body accepted; a larger one fails the request.
  std::uint64_t maxResponseBytes = std::uint64_t{1} << 30;
  // Peer certificate and host name checks of https requests.
  bool verifyTls = true;
  // PEM file of further trusted certificates; empty: the system's store only.
  std::string caFile;
  // Redirects followed (to http and https URLs only).
  long maxRedirects = 5;
};

// The settings new requests copy.
const Settings& DefaultSettings();
void SetDefaultSettings(const Settings& settings);

}  // namespace orvane::http
