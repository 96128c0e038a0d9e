// End-to-end stream cost on loopback: depth (LZ4), color (JPEG-sized) and body messages at 30 fps
// from one server per stream to 4 clients each; latency from queueing to delivery and process
// CPU, for the stream transport and, in the same run, for a plain-socket peer that moves the same
// wire bytes (wrapped and compressed once per frame, decompressed per client) with one blocking
// writer thread per connection woken at once and one blocking reader thread per client.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "kinect/net/TcpNetClient.h"
#include "kinect/net/TcpNetServer.h"
#include "platform/net/NetClock.h"
#include "platform/net/Sockets.h"

namespace orvane {
namespace {

constexpr int kClients = 4;
constexpr int kFrames = 150;
// The streams are indexed depth, color, body, both in the servers and in what Messages returns. A
// run without drops delivers 3 * 4 * 150 = 1800 messages.
constexpr int kStreams = 3;

// User plus system time of the whole process, so servers, clients and all their threads count
// together.
double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Figures {
  // Latencies are in milliseconds. `cpuPct` is relative to one core, so two busy cores read as
  // 200.
  double p50 = 0, p99 = 0, cpuPct = 0;
  std::size_t delivered = 0;
};

// Latencies of delivered messages.
struct Latencies {
  std::mutex lock;
  std::vector<double> ms;
  void Add(uint64_t sentTicks) {
    // A tick is 100 ns: 25,000 ticks are 2.5 ms. The clock is read before the lock is taken, so
    // waiting for other receivers does not add to the latency.
    const double v = static_cast<double>(net::NowTicks() - sentTicks) / 1e4;
    std::lock_guard g(lock);
    ms.push_back(v);
  }
};

// The frames of one tick: depth, color and body messages stamped now.
struct FrameSource {
  std::vector<uint16_t> depth = std::vector<uint16_t>(640 * 576);
  std::vector<uint8_t> jpeg = std::vector<uint8_t>(180000);
  std::vector<uint8_t> bodyText = std::vector<uint8_t>(6000, 'b');
  std::shared_ptr<NetCompressor> compressor = std::make_shared<NetCompressor>();
  FrameSource() {
    // A ramp from 1500 to 1659 across each row, the same in each row, which compresses well.
    for (std::size_t i = 0; i < depth.size(); ++i) depth[i] = static_cast<uint16_t>(1500 + (i % 640) / 4);
    uint32_t seed = 7;
    // The top byte of a linear congruential generator with a fixed seed: repeatable data that
    // hardly compresses.
    for (auto& b : jpeg) b = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
  }
  std::vector<std::shared_ptr<NetMessageData>> Messages() const {
    // One stamp, taken before the messages are filled, so the latency of all three includes
    // preparing and compressing them.
    const uint64_t now = net::NowTicks();
    auto d = std::make_shared<NetMessageData>(NetMessageType::Depth, FrameEncodeType::Raw, 640, 576, now);
    d->SetData(depth.data(), depth.size());
    d->SetCompressor(compressor);
    auto c = std::make_shared<NetMessageData>(NetMessageType::Color, FrameEncodeType::Jpeg, 1920, 1080, now);
    c->SetData(jpeg);
    auto b = std::make_shared<NetMessageData>(NetMessageType::BodyData, FrameEncodeType::K4b, 640, 576, now);
    b->SetData(bodyText);
    return {d, c, b};
  }
};

// Runs `send` at 30 fps for kFrames frames; CPU and latency figures of that window.
Figures Drive(const std::function<void()>& send, Latencies& lat) {
  const double cpu0 = CpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  for (int f = 0; f < kFrames; ++f) {
    send();
    // Deadlines count from `start`, not from the last wake-up, so lateness does not add up. If a
    // send overruns its slot, the sleep returns at once and the next frame follows.
    std::this_thread::sleep_until(start + std::chrono::microseconds(33333) * (f + 1));
  }
  // Gives the last messages time to arrive. The wait belongs to the measured window, about 5.2 s
  // in all, so 1.3 CPU seconds would read as 25 %.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Figures out;
  out.cpuPct = 100.0 * (CpuSeconds() - cpu0) / wall;
  // The receivers are still connected here and may call Add while the list is sorted.
  std::lock_guard g(lat.lock);
  std::sort(lat.ms.begin(), lat.ms.end());
  // Takes the sample at the rounded-down index: with 1800 samples, p50 is index 899 and p99 index
  // 1781. With no samples it gives 0.
  const auto at = [&](double q) { return lat.ms.empty() ? 0.0 : lat.ms[static_cast<std::size_t>(q * (lat.ms.size() - 1))]; };
  out.p50 = at(0.5);
  out.p99 = at(0.99);
  out.delivered = lat.ms.size();
  return out;
}

Figures RunStream(const FrameSource& source) {
  auto log = std::make_shared<NetLog>();
  TcpNetServerSettings settings;
  settings.listenAddress = "127.0.0.1";
  settings.replaceConnectionsFromSameAddress = false;
  std::vector<std::unique_ptr<TcpNetServer>> servers;
  for (const char* name : {"DepthServer", "ColorServer", "BodyDataServer"}) {
    // Port 0 lets the system pick a free port, which the clients then read from Port().
    servers.push_back(std::make_unique<TcpNetServer>(0, name, log, settings));
  }
  // Declared before the clients, whose handlers hold a reference to it, so it is destroyed after
  // them.
  Latencies lat;
  std::vector<std::unique_ptr<TcpNetClient>> clients;
  for (auto& server : servers) {
    for (int c = 0; c < kClients; ++c) {
      auto client = std::make_unique<TcpNetClient>(log, std::make_shared<NetDecompressor>());
      // Set before connecting, so no message can arrive without a handler.
      client->SetReceivedMessageHandler([&](NetConnData&, ReceivedMessageEventArgs& a) { lat.Add(a.message.timestamp); });
      client->ConnectToServer("127.0.0.1", server->Port(), "bench", nullptr);
      clients.push_back(std::move(client));
    }
  }
  // Sending starts once each server counts its four clients; otherwise the first frames would miss
  // some of them.
  while (std::any_of(servers.begin(), servers.end(), [](auto& s) { return s->GetConnCount() < kClients; })) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const Figures f = Drive(
      [&] {
        const auto messages = source.Messages();
        for (int s = 0; s < kStreams; ++s) servers[s]->SendMessageToAllConnections(messages[s]);
      },
      lat);
  for (auto& c : clients) c->Close();
  for (auto& s : servers) s->Close();
  return f;
}

// The peer: plain blocking sockets, a writer thread per connection with a queue of two.
class PlainConnection {
 public:
  explicit PlainConnection(std::unique_ptr<net::TcpStream> s) : stream_(std::move(s)), writer_([this] { Write(); }) {}
  ~PlainConnection() {
    {
      // Set under the lock, so the writer cannot test its condition, miss the change and then
      // sleep through the notification.
      std::lock_guard g(lock_);
      stop_ = true;
    }
    wake_.notify_one();
    // Ends a WriteAll that is blocked on a full socket; without this the join could wait on it.
    stream_->Shutdown();
    writer_.join();
  }
  void Send(std::shared_ptr<const std::vector<uint8_t>> bytes) {
    {
      std::lock_guard g(lock_);
      // With two messages waiting, the new one is dropped and the sender never blocks. The message
      // being written has already left the queue, so up to three can be pending. Drops show up as
      // a lower delivered count.
      if (queue_.size() >= 2) return;
      queue_.push_back(std::move(bytes));
    }
    wake_.notify_one();
  }

 private:
  void Write() {
    for (;;) {
      std::shared_ptr<const std::vector<uint8_t>> next;
      {
        std::unique_lock g(lock_);
        wake_.wait(g, [&] { return stop_ || !queue_.empty(); });
        // Stopping takes precedence over queued messages, which are discarded.
        if (stop_) return;
        next = std::move(queue_.front());
        queue_.pop_front();
      }
      // Written outside the lock, so Send never waits for the socket. A failed write ends the
      // thread.
      if (!stream_->WriteAll(next->data(), next->size(), nullptr)) return;
    }
  }
  std::unique_ptr<net::TcpStream> stream_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<const std::vector<uint8_t>>> queue_;
  bool stop_ = false;
  // Declared last because members are initialised in this order: the thread starts only when the
  // stream, lock, queue and flag it uses exist.
  std::thread writer_;
};

Figures RunPlain(const FrameSource& source) {
  std::vector<std::unique_ptr<net::TcpListener>> listeners;
  for (int s = 0; s < kStreams; ++s) listeners.push_back(net::TcpListener::Listen("127.0.0.1", 0, nullptr));
  Latencies lat;
  std::atomic<bool> stop{false};
  std::vector<std::unique_ptr<net::TcpStream>> clientStreams;
  std::vector<std::vector<std::unique_ptr<PlainConnection>>> serverSide(kStreams);
  for (int s = 0; s < kStreams; ++s) {
    for (int c = 0; c < kClients; ++c) {
      // A connection completes in the listener's backlog before it is accepted, so one thread can
      // connect and then accept. Doing so one pair at a time ties each connection to its stream.
      clientStreams.push_back(net::TcpStream::Connect("127.0.0.1", listeners[s]->Port(), net::Millis(2000), nullptr));
      serverSide[s].push_back(std::make_unique<PlainConnection>(listeners[s]->Accept(net::Millis(2000), nullptr)));
    }
  }
  std::vector<std::thread> readers;
  auto decompressor = std::make_shared<NetDecompressor>();
  for (auto& stream : clientStreams) {
    // The pointer is copied because `stream` names another element on the next pass.
    // `clientStreams` keeps the socket alive until the readers are joined.
    readers.emplace_back([&, s = stream.get()] {
      std::vector<uint8_t> buffer(640000);
      // Kept across reads, since a message may be spread over several of them.
      NetMessageFramer framer;
      while (!stop) {
        std::size_t n = 0;
        if (s->Read(buffer.data(), buffer.size(), net::Millis(100), n, nullptr) == net::TcpStream::ReadResult::Timeout) {
          // The 100 ms limit lets an idle reader look at `stop` again.
          continue;
        }
        // No bytes without a timeout means the connection has ended or failed.
        if (n == 0) return;
        framer.Feed(
            buffer.data(), n,
            [&](const uint8_t* bytes, std::size_t size) {
              NetMessageData m;
              m.SetDecompressor(decompressor);
              if (m.UnwrapMessage(bytes, size)) lat.Add(m.timestamp);
            },
            nullptr);
      }
    });
  }
  const Figures f = Drive(
      [&] {
        const auto messages = source.Messages();
        for (int s = 0; s < kStreams; ++s) {
          // Wrapped once per frame; the four connections share the same read-only bytes, and the
          // last to finish frees them.
          auto bytes = std::make_shared<const std::vector<uint8_t>>(messages[s]->WrapMessage().value());
          for (auto& conn : serverSide[s]) conn->Send(bytes);
        }
      },
      lat);
  // The order matters: the flag goes up, the server side joins its writers, shutting down the
  // client sockets wakes blocked readers, and only then are the readers joined. They use `lat` and
  // `decompressor`, so they must end before this function returns.
  stop = true;
  for (auto& side : serverSide) side.clear();
  for (auto& s : clientStreams) s->Shutdown();
  for (auto& t : readers) t.join();
  return f;
}

void BM_Loopback30FpsFourClients(benchmark::State& state) {
  const FrameSource source;
  Figures ours, peer;
  for (auto _ : state) {
    // The two transports run one after the other on the same source data, so neither takes CPU
    // from the other.
    ours = RunStream(source);
    peer = RunPlain(source);
  }
  std::printf("stream 30 fps x 4 clients, depth + color + bodies: p50 %.3f ms (plain sockets %.3f ms, ratio %.2f), "
              "p99 %.3f ms (%.3f ms), CPU %.1f %% (plain sockets %.1f %%, ratio %.2f), delivered %zu (%zu) of %d\n",
              ours.p50, peer.p50, peer.p50 > 0 ? ours.p50 / peer.p50 : 0.0, ours.p99, peer.p99, ours.cpuPct,
              peer.cpuPct, peer.cpuPct > 0 ? ours.cpuPct / peer.cpuPct : 0.0, ours.delivered, peer.delivered,
              kStreams * kClients * kFrames);
  state.counters["latency_p50_ms"] = ours.p50;
  state.counters["plain_p50_ms"] = peer.p50;
  state.counters["cpu_pct"] = ours.cpuPct;
  state.counters["plain_cpu_pct"] = peer.cpuPct;
  state.counters["cpu_ratio"] = peer.cpuPct > 0 ? ours.cpuPct / peer.cpuPct : 0.0;
}
// One iteration is enough, as each already plays 150 frames per transport in real time, over ten
// seconds together.
BENCHMARK(BM_Loopback30FpsFourClients)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvane
