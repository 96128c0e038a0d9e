// Movie file encode and decode speed, and the reader's peak memory against the file size.
//   bench_movies --write-movie PATH       writes the 900-frame benchmark movie and exits
//   bench_movies --time-load PATH ROUNDS  ms per round of Load and of a plain read of PATH
//   bench_movies --peak-load PATH         memory that one Load of PATH adds, against its size
//   bench_movies [benchmark flags]        runs the benchmarks
#include "app/movies/BodyAndImageMovie.h"
#include "app/movies/format/MovieSerializer.h"
#include "engine/Log.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <new>
#include <random>
#include <sstream>

namespace {

// Usable bytes of the heap blocks now alive; `gPeak` is the highest value seen since it was last
// stored. Both are atomic because any thread may allocate, and constant-initialised, so they are
// ready for allocations made during static initialisation.
std::atomic<size_t> gLive{0};
std::atomic<size_t> gPeak{0};

// Counts the usable size of a block, not the requested one, because operator delete can read that
// same number back from the pointer alone and the two stay balanced.
void Track(void* p) {
  if (!p) return;
  size_t live = gLive.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  size_t peak = gPeak.load();
  // A failed exchange reloads `peak`, so the loop ends once another thread has stored a higher
  // value. With peak 100 and live 120, a rival store of 130 makes the exchange fail and the loop
  // stop at 130.
  while (live > peak && !gPeak.compare_exchange_weak(peak, live)) {
  }
}

}  // namespace

// A request for zero bytes becomes one, since operator new must return a non-null pointer. The
// library's array form forwards here, so vectors and arrays are counted alike.
void* operator new(size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  Track(p);
  return p;
}
// Not inlined: GCC otherwise pairs the inlined free() with the library's operator new and warns.
[[gnu::noinline]] void operator delete(void* p) noexcept {
  // The size has to be read before free, after which the block may no longer be examined.
  if (p) gLive.fetch_sub(malloc_usable_size(p));
  std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace {

using orvane::BodyAndImageFrame;
using orvane::BodyAndImageMovieData;

// With 102,400 bytes per JPEG, 900 frames carry 92,160,000 bytes of image data.
constexpr int kFrames = 900;
constexpr size_t kJpegBytes = 100 * 1024;

// The fixed seed gives the same movie on each run, so figures can be compared. Random bytes stand
// in for JPEG data, which hardly compresses either.
BodyAndImageMovieData BenchMovie() {
  std::mt19937 rng(42);
  BodyAndImageMovieData data;
  data.colorCameraMode = 1;
  for (int i = 0; i < kFrames; ++i) {
    BodyAndImageFrame f;
    // Frames are a thirtieth of a second apart from 10 s on, so frame 30 is stamped 11 s.
    f.timeStamp = 10.0f + static_cast<float>(i) / 30.0f;
    std::vector<uint8_t> jpeg(kJpegBytes);
    for (auto& b : jpeg) b = static_cast<uint8_t>(rng());
    f.colorFrameData = std::move(jpeg);
    f.bodyFrameData = "kb;1;" + std::to_string(i) + std::string(1500, ';');
    f.rootPosition = {0.1f * static_cast<float>(i % 10), 0.0f, 2.0f};
    data.movieFrames.push_back(std::move(f));
    ++data.movieFramesVersion;
  }
  return data;
}

// Built on first use and kept until exit. The --time-load and --peak-load modes never call it, so
// its 92 MB stay out of their figures.
const BodyAndImageMovieData& Movie() {
  static const BodyAndImageMovieData movie = BenchMovie();
  return movie;
}

const std::vector<uint8_t>& MovieBytes() {
  static const std::vector<uint8_t> bytes = orvane::movies::SerializeMovieData(Movie());
  return bytes;
}

// Collects what is written in memory (as an upload body is), reusing its storage.
class MemoryBuf : public std::streambuf {
 public:
  std::vector<char> bytes;

 protected:
  // Bulk writes are appended in one step. No put area is ever set, so single characters go through
  // overflow instead.
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    bytes.insert(bytes.end(), s, s + n);
    return n;
  }
  int_type overflow(int_type c) override {
    bytes.push_back(static_cast<char>(c));
    return c;
  }
};

class QuietLog : public orvane::LogSink {
 public:
  void Write(orvane::LogLevel, std::string_view) override {}
};

// What `cat` does: the whole file through one reused buffer.
size_t PlainRead(const char* path) {
  // Allocated on the first call only, which MillisecondsPerRound makes before it starts the clock.
  static std::vector<char> buffer(1 << 20);
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  size_t total = 0;
  // Stops at end of file (0) or on a read error (-1), and returns what was read up to then.
  for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;) total += static_cast<size_t>(got);
  ::close(fd);
  return total;
}

// The movie is destroyed on return, so a timed call covers releasing it as well as loading it.
size_t LoadFrames(const char* path) {
  orvane::BodyAndImageMovie movie;
  movie.Load(path);
  return static_cast<size_t>(movie.FrameCount());
}

template <typename F>
double MillisecondsPerRound(int rounds, F&& f) {
  f();  // warm-up, as the standard side does
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) benchmark::DoNotOptimize(f());
  // The mean over the timed rounds: 3 rounds in 150 ms give 50. `rounds` must not be zero, which
  // main ensures by raising it to at least 1.
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / rounds;
}

// A "VmRSS:"-style line of /proc/self/status, in bytes.
double StatusBytes(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // Matches only at the start of a line. atof skips the blanks and stops at the unit, so "VmRSS:
    // 2048 kB" becomes 2048 * 1024 = 2,097,152 bytes.
    if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + std::strlen(key)) * 1024.0;
  }
  return 0;
}

void BM_EncodeMovie900(benchmark::State& state) {
  const auto& movie = Movie();
  MemoryBuf buf;
  // Reserving the full size up front, with clear() keeping the capacity, keeps buffer growth out
  // of the timing.
  buf.bytes.reserve(MovieBytes().size());
  for (auto _ : state) {
    buf.bytes.clear();
    std::ostream out(&buf);
    orvane::movies::WriteMovieData(movie, out);
    benchmark::DoNotOptimize(buf.bytes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * MovieBytes().size()));
}
BENCHMARK(BM_EncodeMovie900)->Unit(benchmark::kMillisecond);

void BM_DecodeMovie900(benchmark::State& state) {
  const auto& bytes = MovieBytes();
  for (auto _ : state) {
    auto data = orvane::movies::ReadMovieData(bytes);
    benchmark::DoNotOptimize(data->movieFrames.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeMovie900)->Unit(benchmark::kMillisecond);

// Decoding a file through a stream: peak heap use beyond what was in use before, per byte of file.
void BM_DecodeMovieFilePeakMemory(benchmark::State& state) {
  const auto path = std::filesystem::temp_directory_path() / "orvane_bench_movie900.bytes";
  {
    // The enclosing block closes the stream, and so flushes it, before file_size is asked.
    std::ofstream out(path, std::ios::binary);
    orvane::movies::WriteMovieData(Movie(), out);
  }
  const double fileBytes = static_cast<double>(std::filesystem::file_size(path));
  double peakRatio = 0;
  for (auto _ : state) {
    const size_t before = gLive.load();
    // Lowering the peak to the current level makes it belong to this iteration. The generated
    // movie is still alive, but it is part of `before` and drops out of the difference.
    gPeak.store(before);
    std::ifstream in(path, std::ios::binary);
    auto data = orvane::movies::ReadMovieData(in);
    benchmark::DoNotOptimize(data->movieFrames.size());
    // Read while `data` is alive. If decoding a 90 MB file raises the heap by 99 MB, the ratio is
    // 1.1. The last iteration's value is the one reported.
    peakRatio = static_cast<double>(gPeak.load() - before) / fileBytes;
  }
  std::filesystem::remove(path);
  state.counters["file_MB"] = fileBytes / 1e6;
  state.counters["peak_per_file_byte"] = peakRatio;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * static_cast<int64_t>(fileBytes)));
}
BENCHMARK(BM_DecodeMovieFilePeakMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

// Load: the file mapped, the frames' JPEGs viewing the mapping.
void BM_LoadMovieFile(benchmark::State& state) {
  const auto path = std::filesystem::temp_directory_path() / "orvane_bench_movie900_load.bytes";
  {
    std::ofstream out(path, std::ios::binary);
    orvane::movies::WriteMovieData(Movie(), out);
  }
  QuietLog quiet;
  orvane::LogSink* previous = orvane::Log::SetSink(&quiet);
  for (auto _ : state) benchmark::DoNotOptimize(LoadFrames(path.c_str()));
  // `quiet` is a local, so the earlier sink must be back before it goes out of scope.
  orvane::Log::SetSink(previous);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * std::filesystem::file_size(path)));
  std::filesystem::remove(path);
}
BENCHMARK(BM_LoadMovieFile)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write-movie") == 0) {
    std::ofstream out(argv[2], std::ios::binary);
    orvane::movies::WriteMovieData(Movie(), out);
    return out ? 0 : 1;
  }
  if (argc == 4 && std::strcmp(argv[1], "--time-load") == 0) {
    QuietLog quiet;
    orvane::Log::SetSink(&quiet);
    // atoi gives 0 for text that is not a number, which then counts as one round.
    const int rounds = std::max(1, std::atoi(argv[3]));
    const double load = MillisecondsPerRound(rounds, [&] { return LoadFrames(argv[2]); });
    const double read = MillisecondsPerRound(rounds, [&] { return PlainRead(argv[2]); });
    std::printf("%.1f %.1f\n", load, read);
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "--peak-load") == 0) {
    QuietLog quiet;
    orvane::Log::SetSink(&quiet);
    const double fileBytes = static_cast<double>(std::filesystem::file_size(argv[2]));
    // VmRSS is what is resident now, VmHWM the highest it has been. Their difference includes
    // pages of a mapped file, which the heap counters do not see; hence the two ratios printed.
    const double rssBefore = StatusBytes("VmRSS:");
    const size_t heapBefore = gLive.load();
    gPeak.store(heapBefore);
    orvane::BodyAndImageMovie movie;
    movie.Load(argv[2]);
    // Every JPEG read once, as a player would.
    uint64_t sum = 0;
    for (const auto& f : movie.data->movieFrames) {
      // One byte per 4096 is enough to bring each page of that size into memory. A 102,400-byte
      // JPEG takes 25 reads.
      for (size_t i = 0; i < f.colorFrameData.size(); i += 4096) sum += f.colorFrameData[i];
    }
    benchmark::DoNotOptimize(sum);
    const double peak = StatusBytes("VmHWM:") - rssBefore;
    std::printf("%.2f %.3f\n", peak / fileBytes, static_cast<double>(gPeak.load() - heapBefore) / fileBytes);
    return 0;
  }
  // Reached when no mode above matched both its name and its argument count.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
