// serve: runs the web server.
#include "backend/Server.h"
#include "backend/commands/Commands.h"

#include <algorithm>
#include <charconv>
#include <sstream>

namespace orvane::backend {
namespace {

// Splits at the last colon, because an IPv6 host contains colons itself: "[::1]:8080" gives host
// "::1" and port 8080. An empty host is refused, and settings stay untouched unless both parts are
// valid.
void ParseListen(const std::string& text, ServerSettings& settings) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) throw UsageError("--listen takes HOST:PORT");
  std::string host = text.substr(0, colon);
  // The brackets only separate an IPv6 address from the port and are not part of the host.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const std::string port = text.substr(colon + 1);
  int value = -1;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  // The number must fill the whole text and be a valid port: "" fails on ec, "80x" on end, "70000"
  // on the range. 0 passes and asks for any free port.
  if (ec != std::errc() || end != port.data() + port.size() || value < 0 || value > 65535) {
    throw UsageError("--listen: bad port " + port);
  }
  settings.listenHost = host;
  settings.listenPort = value;
}

// Most options write straight into the shared settings, whose initial values thereby become the
// defaults shown in the help. Values typed in another form than they are stored in go to variables
// of their own, and the callback converts them once parsing is done.
void SetupServe(CLI::App& program, const GlobalOptions& options, int& exitCode) {
  auto* cmd = program.add_subcommand("serve", "serve booths and phones");
  auto settings = std::make_shared<ServerSettings>();
  auto listen = std::make_shared<std::string>();
  // Lifetimes are kept in seconds but typed in hours or days, so the defaults are converted for
  // the help: 43200 seconds would show as 12 hours.
  auto boothHours = std::make_shared<double>(settings->boothTokenSeconds / 3600.0);
  auto mobileDays = std::make_shared<double>(settings->mobileTokenSeconds / 86400.0);
  cmd->add_option("--listen", *listen, "HOST:PORT to listen on (port 0: any free port)")->required();
  cmd->add_option("--public-url", settings->publicUrl, "base URL that clients reach this server at (default: the listen address)");
  cmd->add_option("--tls-cert", settings->tlsCert, "certificate file (PEM): serve HTTPS");
  cmd->add_option("--tls-key", settings->tlsKey, "private key file (PEM) of the certificate");
  cmd->add_option("--max-body", settings->maxBodyBytes, "largest request body in bytes")->capture_default_str();
  cmd->add_option("--booth-token-hours", *boothHours, "lifetime of booth tokens")->capture_default_str();
  cmd->add_option("--mobile-token-days", *mobileDays, "lifetime of phone tokens")->capture_default_str();
  cmd->add_option("--threads", settings->http.workerThreads, "request threads")->capture_default_str();
  cmd->add_option("--upload-threads", settings->http.uploadThreads, "upload threads (uploads at once)")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  cmd->add_option("--io-threads", settings->http.ioThreads, "threads that read and write connections")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  cmd->add_option("--db-connections", settings->dbConnections, "database connections")->capture_default_str();
  auto& http = settings->http;
  // For limits where zero or less makes no sense. The value is taken by reference, so the parser
  // writes into the settings field itself, and auto lets one helper serve fields of different
  // types.
  const auto limit = [cmd](const char* name, auto& value, const char* what) {
    cmd->add_option(name, value, what)->capture_default_str()->check(CLI::PositiveNumber);
  };
  // Not declared through limit, since it needs a lower and an upper bound: 256 bytes to 1 MiB.
  cmd->add_option("--max-head-bytes", http.headerBytes, "largest request line and header fields together (431 above)")
      ->capture_default_str()
      ->check(CLI::Range(size_t{256}, size_t{1} << 20));
  limit("--max-header-fields", http.headerFields, "most header fields of a request (431 above)");
  limit("--max-small-body", http.smallBodyBytes, "largest body of every request but the upload (413 above)");
  limit("--idle-seconds", http.idleSeconds, "a connection that starts no request is closed after this");
  limit("--head-seconds", http.headSeconds, "time from the first byte of a request to the end of its head");
  limit("--small-body-seconds", http.smallBodySeconds, "time for a whole body of a request but the upload");
  limit("--upload-read-seconds", http.bodyReadSeconds, "an upload that sends nothing for this long is closed");
  limit("--write-seconds", http.writeSeconds, "a client that takes no byte of an answer for this long is closed");
  limit("--max-connections", http.maxConnections, "connections open at once; more are closed when accepted");
  // Zero is a valid value here and means no bound, hence the check for a non-negative number.
  cmd->add_option("--max-connections-per-address", http.maxConnectionsPerAddress,
                  "connections open at once from one client address (0: no bound; behind a proxy on this host"
                  " every client has the proxy's address)")
      ->capture_default_str()
      ->check(CLI::NonNegativeNumber);
  auto notifier = std::make_shared<std::string>();
  auto visitorPasswordHours = std::make_shared<double>(settings->visitorPasswordSeconds / 3600.0);
  cmd->add_option("--notifier", *notifier,
                  "command that sends a visitor their one-time password: PROGRAM [ARGS...] split at spaces, no shell;"
                  " the phone number is added as the last argument, the message comes on stdin");
  cmd->add_option("--outbox", settings->outboxFolder,
                  "without --notifier: folder that receives each message as a file (default: the file folder + .outbox)");
  cmd->add_option("--visitor-password-hours", *visitorPasswordHours, "how long a one-time visitor password is valid")
      ->capture_default_str();
  cmd->add_option("--sweep-ms", settings->sweepIntervalMs,
                  "how often the file folder is swept for side files of servers that ended")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  cmd->add_option("--password-checks", settings->passwordChecks,
                  "password checks at once (0: half the cores, at most 4); further logins wait")
      ->capture_default_str();
  cmd->add_option("--login-first-wait-ms", settings->loginThrottle.firstDelayMs,
                  "wait after the free failed logins; doubles with each further failure")
      ->capture_default_str();
  cmd->add_option("--login-free-failures", settings->loginThrottle.freeFailures,
                  "failed logins of an account before each further try must wait")
      ->capture_default_str();
  cmd->callback([&options, &exitCode, settings, listen, boothHours, mobileDays, notifier, visitorPasswordHours] {
    ParseListen(*listen, *settings);
    // Splits at whitespace with no notion of quotes, so an argument cannot contain a space: "send
    // 'a b'" becomes the three words send, 'a and b'. An empty option adds no word and leaves the
    // command empty.
    std::istringstream words(*notifier);
    for (std::string word; words >> word;) settings->notifierCommand.push_back(word);
    if (*visitorPasswordHours <= 0) throw UsageError("--visitor-password-hours must be positive");
    // Adding 0.5 before the cast rounds to the nearest second. A tiny positive value would still
    // become 0, so the result is raised to 1: 0.0001 hours is 0.36 seconds, which rounds to 0 and
    // ends as 1.
    settings->visitorPasswordSeconds = std::max<int64_t>(1, static_cast<int64_t>(*visitorPasswordHours * 3600.0 + 0.5));
    if (*boothHours <= 0 || *mobileDays <= 0) throw UsageError("token lifetimes must be positive");
    settings->boothTokenSeconds = static_cast<int64_t>(*boothHours * 3600.0 + 0.5);
    settings->mobileTokenSeconds = static_cast<int64_t>(*mobileDays * 86400.0 + 0.5);
    // The same lower bound for tokens, as a lifetime of 0 seconds would let them expire at once.
    if (settings->boothTokenSeconds < 1) settings->boothTokenSeconds = 1;
    if (settings->mobileTokenSeconds < 1) settings->mobileTokenSeconds = 1;
    // The two sides differ when exactly one of the files is given; both or neither pass.
    if (settings->tlsCert.empty() != settings->tlsKey.empty()) throw UsageError("--tls-cert and --tls-key go together");
    // Opened only after every check above, so a usage error found here does not touch the
    // database. Serve borrows the store and the files by reference, and both stay alive until it
    // returns the exit code.
    auto store = OpenStore(options, settings->dbConnections);
    auto files = OpenFiles(options, *store);
    exitCode = Serve(*store, *files, *settings);
  });
}

// Runs before main(), which then finds "serve" among the registered commands.
ORVANE_SERVER_COMMAND("serve", SetupServe);

}  // namespace
}  // namespace orvane::backend
