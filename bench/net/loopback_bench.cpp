// End-to-end stream cost on loopback: depth, color and body messages at 30 fps from one server
// per stream to 4 clients each; latency from queueing to delivery, and process CPU per second.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "kinect/net/TcpNetClient.h"
#include "kinect/net/TcpNetServer.h"
#include "platform/net/NetClock.h"

namespace orvane {
namespace {

// User plus system time of the whole process, so the servers, the clients and their threads all
// count together.
double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BM_Loopback30FpsFourClients(benchmark::State& state) {
  constexpr int kClients = 4;
  constexpr int kFrames = 90;
  auto log = std::make_shared<NetLog>();
  TcpNetServerSettings settings;
  settings.listenAddress = "127.0.0.1";
  settings.replaceConnectionsFromSameAddress = false;
  std::vector<std::unique_ptr<TcpNetServer>> servers;
  for (const char* name : {"DepthServer", "ColorServer", "BodyDataServer"}) {
    servers.push_back(std::make_unique<TcpNetServer>(0, name, log, settings));
  }
  std::mutex lock;
  std::vector<double> latencyMs;
  std::vector<std::unique_ptr<TcpNetClient>> clients;
  for (auto& server : servers) {
    for (int c = 0; c < kClients; ++c) {
      auto client = std::make_unique<TcpNetClient>(log, std::make_shared<NetDecompressor>());
      // Handlers may run on several threads, hence the lock. They hold references to lock and
      // latencyMs, which are declared before clients and so outlive them. Dividing by 1e4 takes
      // ticks of 100 ns: 25000 ticks give 2.5 ms.
      client->SetReceivedMessageHandler([&](NetConnData&, ReceivedMessageEventArgs& a) {
        const double ms = static_cast<double>(net::NowTicks() - a.message.timestamp) / 1e4;
        std::lock_guard g(lock);
        latencyMs.push_back(ms);
      });
      client->ConnectToServer("127.0.0.1", server->Port(), "bench", nullptr);
      clients.push_back(std::move(client));
    }
  }
  // Sending starts only when each server has its 4 clients, or early frames would miss the late
  // ones and delivered would fall short of expected.
  while (std::any_of(servers.begin(), servers.end(), [](auto& s) { return s->GetConnCount() < kClients; })) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::vector<uint16_t> depth(640 * 576);
  for (std::size_t i = 0; i < depth.size(); ++i) depth[i] = static_cast<uint16_t>(1500 + (i % 640) / 4);
  std::vector<uint8_t> jpeg(180000);
  uint32_t seed = 7;
  for (auto& b : jpeg) b = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
  const std::vector<uint8_t> bodyText(6000, 'b');
  auto compressor = std::make_shared<NetCompressor>();

  for (auto _ : state) {
    const double cpu0 = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    for (int f = 0; f < kFrames; ++f) {
      const uint64_t now = net::NowTicks();
      auto d = std::make_shared<NetMessageData>(NetMessageType::Depth, FrameEncodeType::Raw, 640, 576, now);
      d->SetData(depth.data(), depth.size());
      d->SetCompressor(compressor);
      auto c = std::make_shared<NetMessageData>(NetMessageType::Color, FrameEncodeType::Jpeg, 1920, 1080, now);
      c->SetData(jpeg);
      auto b = std::make_shared<NetMessageData>(NetMessageType::BodyData, FrameEncodeType::K4b, 640, 576, now);
      b->SetData(bodyText);
      servers[0]->SendMessageToAllConnections(d);
      servers[1]->SendMessageToAllConnections(c);
      servers[2]->SendMessageToAllConnections(b);
      // Deadlines count from start, not from the last frame, so one late frame doesn't shift the
      // rest; 90 frames take about 3 s.
      std::this_thread::sleep_until(start + std::chrono::microseconds(33333) * (f + 1));
    }
    // Leaves time for the last messages to arrive. The pause is part of wall, so cpu_pct is taken
    // over about 3.2 s; 100 means one full core.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["cpu_pct"] = 100.0 * (CpuSeconds() - cpu0) / wall;
  }
  // The sort below takes no lock, so it has to follow the closing of all connections.
  for (auto& c : clients) c->Close();
  for (auto& s : servers) s->Close();
  std::sort(latencyMs.begin(), latencyMs.end());
  // Picks the sample at the rounded-down index: with 1080 samples, q 0.5 gives 539 and q 0.99
  // gives 1068.
  const auto at = [&](double q) { return latencyMs.empty() ? 0.0 : latencyMs[static_cast<std::size_t>(q * (latencyMs.size() - 1))]; };
  state.counters["delivered"] = static_cast<double>(latencyMs.size());
  state.counters["expected"] = 3.0 * kClients * kFrames;
  state.counters["latency_p50_ms"] = at(0.5);
  state.counters["latency_p99_ms"] = at(0.99);
}
// One pass only: latencyMs gathers over all passes while expected counts just one, 3 * 4 * 90 =
// 1080.
BENCHMARK(BM_Loopback30FpsFourClients)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvane
