#pragma once
// Settings of `serve`, filled from the command line in one place (commands/cmd_serve.cpp).
#include <cstdint>
#include <string>
#include <vector>

namespace orvane::backend {

struct LoginThrottleSettings {
  int freeFailures = 5;              // failed logins of one account before waiting starts
  int64_t firstDelayMs = 1000;       // wait after the first failure beyond the free ones; doubles after each
  int64_t longestDelayMs = 15 * 60 * 1000;
  int64_t forgetAfterMs = 60 * 60 * 1000;  // an account without failures for this long starts afresh
  size_t maxAccounts = 100000;       // accounts tracked at once; the stalest are forgotten first
};

// What the HTTP layer allows a connection; every request but an upload stays within a few
// hundred KiB of memory.
struct HttpLimits {
  size_t headerBytes = 16 * 1024;      // request line and header fields together
  size_t headerFields = 100;
  uint64_t smallBodyBytes = 64 * 1024;  // the body of every route but the upload
  uint64_t uploadBodyBytes = uint64_t{1} << 30;
  int idleSeconds = 30;      // a connection that starts no request
  int headSeconds = 10;      // from the first byte of a request to the end of its head
  int smallBodySeconds = 10;  // a whole small body
  int bodyReadSeconds = 30;  // an upload that sends nothing for this long
  int writeSeconds = 30;     // a client that takes no byte of an answer for this long
  int maxConnections = 4096;  // more are closed as soon as they are accepted
  // Connections from one client address (IPv4 and its IPv6-mapped form count as one); more are
  // closed as soon as they are accepted. 0: no bound (behind a proxy every client is its address).
  int maxConnectionsPerAddress = 256;
  int ioThreads = 2;          // connections: reading, writing, time-outs
  int workerThreads = 32;     // handlers of requests but uploads
  int uploadThreads = 16;     // upload handlers, each for the length of its upload
  int passwordThreads = 8;    // handlers that check passwords (Serve: the checks at once and waiting)
};

struct ServerSettings {
  std::string listenHost = "127.0.0.1";
  int listenPort = 0;        // 0: any free port
  std::string publicUrl;     // base of handed-out file URLs; empty: the listen address
  std::string tlsCert;       // both set: HTTPS
  std::string tlsKey;
  uint64_t maxBodyBytes = uint64_t{1} << 30;
  int64_t boothTokenSeconds = 24 * 3600;
  int64_t mobileTokenSeconds = 30 * 24 * 3600;
  HttpLimits http;
  int dbConnections = 8;
  int passwordChecks = 0;          // password checks at once; 0: half the cores, 1 to 4
  int passwordChecksWaiting = 64;  // checks that may wait for a slot; more are answered 503
  LoginThrottleSettings loginThrottle;
  // One-time visitor passwords: sent by this command (program and arguments; the phone number is
  // added as the last argument, the message goes to its stdin), or without one written to the
  // outbox folder (empty: the file folder's name + ".outbox").
  std::vector<std::string> notifierCommand;
  std::string outboxFolder;
  int64_t notifierTimeoutMs = 30000;
  int64_t visitorPasswordSeconds = 3 * 24 * 3600;
  int64_t sweepIntervalMs = 10 * 60 * 1000;  // the file folder's sweep for side files of ended servers
};

}  // namespace orvane::backend
