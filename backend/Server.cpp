#include "backend/Server.h"

#include "backend/ServerLog.h"
#include "backend/FolderSweeper.h"
#include "backend/Secrets.h"
#include "backend/api/Api.h"
#include "backend/http/HttpServer.h"

#include <malloc.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

namespace orvane::backend {
namespace {

// File URLs carry their key as a secret; the log shows only that a file was asked for.
std::string LoggedPath(const std::string& path) {
  if (path.starts_with("/files/")) return "/files/*";
  return path.empty() ? "-" : Printable(path);
}

// A colon marks an IPv6 address, which a URL needs in brackets: "::1" becomes "[::1]".
std::string UrlHost(const std::string& host) { return host.find(':') != std::string::npos ? "[" + host + "]" : host; }

HttpHooks LogHooks() {
  HttpHooks hooks;
  hooks.answered = [](const HttpRequest& req, const HttpResponse& res, double ms) {
    char timing[32];
    std::snprintf(timing, sizeof timing, "%.1f", ms);
    LogLine((req.method.empty() ? std::string("-") : Printable(req.method, 16)) + " " + LoggedPath(req.path) + " " +
            std::to_string(res.status) + " " + std::to_string(res.BodySize()) + " " + timing + "ms");
  };
  hooks.failed = [](const HttpRequest& req, const std::string& what) {
    LogLine("error in " + LoggedPath(req.path) + ": " + Printable(what, 400));
  };
  return hooks;
}

}  // namespace

int Serve(Store& store, FileStore& files, const ServerSettings& settings) {
  if (settings.tlsCert.empty() != settings.tlsKey.empty()) {
    throw std::invalid_argument("--tls-cert and --tls-key go together");
  }
  if (store.EnsureEvent("Default event", 0)) LogLine("added the default event");
  // Uploads sync their files' data; the names of a whole group of them are synced at once.
  store.SetBeforeMediaCommit([&files] { files.SyncSideFolder(); });

  // Signals are taken by one thread only, which stops the server.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  FolderSweeper sweeper(store, files, std::chrono::milliseconds(settings.sweepIntervalMs));
  signal(SIGPIPE, SIG_IGN);

  LoginThrottle throttle(settings.loginThrottle);
  // Password checks allocate about 19 MiB each: a fixed mmap threshold hands that back to the
  // system after every check instead of growing each thread's heap to it.
  // (Fixing it also fixes the trim threshold, which is raised so that the heap is not handed back
  // and faulted in again between requests.)
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const int checksAtOnce = settings.passwordChecks > 0 ? settings.passwordChecks : std::clamp(cores / 2, 1, 4);
  PasswordCheckLimit passwordChecks(checksAtOnce, settings.passwordChecksWaiting);
  std::unique_ptr<Notifier> notifier;
  if (!settings.notifierCommand.empty()) {
    notifier = CommandNotifier(settings.notifierCommand, std::chrono::milliseconds(settings.notifierTimeoutMs));
  } else {
    notifier = OutboxNotifier(settings.outboxFolder.empty() ? files.Folder().string() + ".outbox" : settings.outboxFolder);
  }
  ApiContext context{store,     files, settings, throttle, passwordChecks, *notifier, settings.publicUrl,
                     HashPassword(RandomKey())};
  Routes routes;
  RegisterEndpoints(routes, context);

  HttpLimits limits = settings.http;
  limits.uploadBodyBytes = settings.maxBodyBytes;
  // Every check that runs or waits has a thread of its own pool, beside those of other requests.
  limits.passwordThreads = checksAtOnce + std::max(0, settings.passwordChecksWaiting);
  HttpServer server(routes, limits, LogHooks());
  if (!settings.tlsCert.empty()) server.UseTls(settings.tlsCert, settings.tlsKey);
  const int port = server.Listen(settings.listenHost, settings.listenPort);

  const std::string scheme = settings.tlsCert.empty() ? "http" : "https";
  const std::string listenUrl = scheme + "://" + UrlHost(settings.listenHost) + ":" + std::to_string(port);
  if (context.publicUrl.empty()) context.publicUrl = listenUrl;
  while (context.publicUrl.ends_with('/')) context.publicUrl.pop_back();

  std::atomic<bool> serving{true};
  std::thread stopper([&] {
    int signalNumber = 0;
    sigwait(&stopSignals, &signalNumber);
    if (!serving) return;
    LogLine("stopping on signal " + std::to_string(signalNumber));
    server.Stop();
  });
  LogLine("listening on " + listenUrl + " (files under " + context.publicUrl + "/files/)");
  const bool ok = server.Run();
  serving = false;
  // Wakes the stopper when the server ended on its own.
  pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  LogLine(ok ? "stopped" : "server failed");
  return ok ? 0 : 1;
}

}  // namespace orvane::backend
