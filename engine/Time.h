#pragma once
// Time as components see it. Engine time, frame duration, fixed step and frame count come
// from the current engine (driven by Engine::Step); real time since start-up comes from a
// replaceable clock so tests can set it.
#include <atomic>
#include <cstdint>
#include <memory>

namespace orvane {

// Seconds since start-up. Must be safe to read from any thread.
class RealTimeClock {
 public:
  virtual ~RealTimeClock() = default;
  virtual double Now() const = 0;
};

// The default clock: std::chrono::steady_clock since the process started.
class SteadyRealTimeClock : public RealTimeClock {
 public:
  double Now() const override;
};

// A clock that moves only when told to.
class ManualRealTimeClock : public RealTimeClock {
 public:
  explicit ManualRealTimeClock(double start = 0.0) : now_(start) {}
  double Now() const override { return now_.load(); }
  void Set(double seconds) { now_.store(seconds); }
  void Advance(double seconds);

 private:
  std::atomic<double> now_;
};

class Time {
 public:
  // Engine time in seconds; inside a fixed step, the time of that step. 0 without an engine.
  static double EngineTime();
  // Duration of the current frame; inside a fixed step, the fixed step.
  static double FrameDuration();
  static double FixedStep();
  static std::int64_t FrameCount();
  // Seconds since start-up from the installed real-time clock (any thread).
  static double RealTimeSinceStartup();
  // Installs a clock (nullptr: the steady clock again).
  static void SetRealTimeClock(std::shared_ptr<RealTimeClock> clock);

  // Ticks of 100 ns of the monotonic clock (std::chrono::steady_clock; not the replaceable clock
  // above), any thread: the local time of sensor frames and of the network streams.
  static constexpr std::uint64_t kTicksPerSecond = 10'000'000;
  static std::uint64_t MonotonicTicks();
};

}  // namespace orvane
