// Stream message costs: wrap + compress and decompress + unwrap of full frames, against raw LZ4
// on the same buffers (the limit: our framing and copies on top of the codec).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include <lz4.h>

#include "kinect/net/NetMessageData.h"

namespace orvane {
namespace {

// A depth frame like a room: a floor and wall gradient, a body-shaped blob, sensor noise, holes.
std::vector<uint16_t> DepthFrame(int w, int h) {
  std::vector<uint16_t> d(static_cast<std::size_t>(w) * h);
  uint32_t seed = 1;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      // At 640 x 576 the background runs from 2680 at the top left to 4150 at the bottom centre.
      // The blob is an ellipse reaching about 115 pixels to each side and 230 up and down, at 1800
      // to 1806.
      int v = 3000 + y * 2 - std::abs(x - w / 2);
      if (std::hypot(x - w / 2, (y - h / 2) * 0.5) < h / 5) v = 1800 + (x % 7);
      // The top three bits add 0 to 7 of noise; a top byte under 8, 8 cases in 256 or about 3%,
      // makes a hole of 0.
      v += static_cast<int>(seed >> 29);
      d[static_cast<std::size_t>(y) * w + x] = (seed >> 24) < 8 ? 0 : static_cast<uint16_t>(v);
    }
  }
  return d;
}

// Background is 255, and two upright blocks hold 0 and 1 from a quarter of the height down. At
// 1920 x 1080 they span columns 640 to 879 and 1280 to 1492. Such long runs of one value compress
// well.
std::vector<uint8_t> BodyIndexFrame(int w, int h) {
  std::vector<uint8_t> b(static_cast<std::size_t>(w) * h, 255);
  for (int y = h / 4; y < h; ++y) {
    for (int x = w / 3; x < w / 3 + w / 8; ++x) b[static_cast<std::size_t>(y) * w + x] = 0;
    for (int x = 2 * w / 3; x < 2 * w / 3 + w / 9; ++x) b[static_cast<std::size_t>(y) * w + x] = 1;
  }
  return b;
}

template <class F>
double Seconds(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// One message kind: ours and raw LZ4 timed in the same run; counters in milliseconds per frame.
void Run(benchmark::State& state, NetMessageData message) {
  const std::vector<uint8_t> raw = *message.frameData;
  message.SetCompressor(std::make_shared<NetCompressor>());
  // Wrapped once before the loop, so each unwrap gets the same input.
  const std::vector<uint8_t> wire = message.WrapMessage().value();
  std::vector<char> block(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(raw.size()))));
  std::vector<char> back(raw.size());
  double oursWrap = 0, lz4Wrap = 0, oursUnwrap = 0, lz4Unwrap = 0;
  int64_t n = 0;
  auto decompressor = std::make_shared<NetDecompressor>();
  for (auto _ : state) {
    oursWrap += Seconds([&] { benchmark::DoNotOptimize(message.WrapMessage()); });
    // Set by the compress step and read by the decompress step, so their order matters.
    int size = 0;
    lz4Wrap += Seconds([&] {
      size = LZ4_compress_default(reinterpret_cast<const char*>(raw.data()), block.data(), static_cast<int>(raw.size()),
                                  static_cast<int>(block.size()));
    });
    oursUnwrap += Seconds([&] {
      // A fresh message per pass, so its construction is part of the unwrap time; the decompressor
      // is shared.
      NetMessageData m;
      m.SetDecompressor(decompressor);
      benchmark::DoNotOptimize(m.UnwrapMessage(wire.data(), wire.size()));
    });
    lz4Unwrap += Seconds([&] {
      benchmark::DoNotOptimize(LZ4_decompress_safe(block.data(), back.data(), size, static_cast<int>(back.size())));
    });
    ++n;
  }
  // Turns summed seconds into mean milliseconds: 0.5 s over 100 passes gives 5. The library's own
  // time column covers all four steps together.
  const double k = 1000.0 / static_cast<double>(n);
  state.counters["wrap_ms"] = oursWrap * k;
  state.counters["lz4_compress_ms"] = lz4Wrap * k;
  // A ratio of 1 would mean no cost beyond LZ4. Both sums cover the same passes, so n cancels out.
  state.counters["wrap_ratio"] = oursWrap / lz4Wrap;
  state.counters["unwrap_ms"] = oursUnwrap * k;
  state.counters["lz4_decompress_ms"] = lz4Unwrap * k;
  state.counters["unwrap_ratio"] = oursUnwrap / lz4Unwrap;
  state.counters["compressed_pct"] = 100.0 * static_cast<double>(wire.size()) / static_cast<double>(raw.size());
}

void BM_Depth640x576(benchmark::State& state) {
  NetMessageData m(NetMessageType::Depth, FrameEncodeType::Raw, 640, 576, 1);
  const auto d = DepthFrame(640, 576);
  // The size here counts 16-bit values, 368640 of them, not bytes.
  m.SetData(d.data(), d.size());
  Run(state, std::move(m));
}
BENCHMARK(BM_Depth640x576)->Unit(benchmark::kMillisecond);

void BM_BodyIndex1920x1080(benchmark::State& state) {
  NetMessageData m(NetMessageType::Color2BodyIndex, FrameEncodeType::Raw, 1920, 1080, 1);
  m.SetData(BodyIndexFrame(1920, 1080));
  Run(state, std::move(m));
}
BENCHMARK(BM_BodyIndex1920x1080)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvane
