/*
 * Answers time queries from two sources: the current engine, with fallback values when there is
 * none, and a replaceable real-time clock. One mutex guards the pointer to that clock, so it can
 * be swapped while other threads read the time.
 */
#include "engine/Time.h"

#include <chrono>
#include <mutex>

#include "engine/Engine.h"

namespace orvane {
namespace {

std::chrono::steady_clock::time_point StartTime() {
  static const auto start = std::chrono::steady_clock::now();
  return start;
}
// Pins the start time at static initialisation rather than at the first query.
[[maybe_unused]] const auto startPinned = StartTime();

std::mutex& ClockMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<RealTimeClock>& InstalledClock() {
  static std::shared_ptr<RealTimeClock> clock = std::make_shared<SteadyRealTimeClock>();
  return clock;
}

}  // namespace

double SteadyRealTimeClock::Now() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - StartTime()).count();
}

std::uint64_t Time::MonotonicTicks() {
  const auto sinceEpoch = std::chrono::steady_clock::now().time_since_epoch();
  // Whole ticks only: 1,250 ns gives 12.
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count() / 100);
}

void ManualRealTimeClock::Advance(double seconds) {
  double current = now_.load();
  // A failed exchange reloads `current`, so the sum is redone and concurrent advances all count.
  while (!now_.compare_exchange_weak(current, current + seconds)) {
  }
}

double Time::EngineTime() {
  const Engine* e = Engine::Current();
  return e ? e->Time() : 0.0;
}

double Time::FrameDuration() {
  const Engine* e = Engine::Current();
  return e ? e->FrameDuration() : 0.0;
}

double Time::FixedStep() {
  const Engine* e = Engine::Current();
  return e ? e->FixedStep() : Engine::kDefaultFixedStep;
}

std::int64_t Time::FrameCount() {
  const Engine* e = Engine::Current();
  return e ? e->FrameCount() : 0;
}

double Time::RealTimeSinceStartup() {
  std::shared_ptr<RealTimeClock> clock;
  {
    std::lock_guard lock(ClockMutex());
    // The copy keeps the clock alive if another thread replaces it, and lets Now() run without the
    // lock.
    clock = InstalledClock();
  }
  return clock->Now();
}

void Time::SetRealTimeClock(std::shared_ptr<RealTimeClock> clock) {
  std::lock_guard lock(ClockMutex());
  // A fresh steady clock does not restart at zero, as StartTime() is shared.
  InstalledClock() = clock ? std::move(clock) : std::make_shared<SteadyRealTimeClock>();
}

}  // namespace orvane
