/*
 * Checks the waitable events, the log capture and the replaceable clock, largely across threads.
 * Worker threads are joined before their results are read, so the counts are final by then. Long
 * limits such as 5000 ms only bound a failing run, since a signalled wait returns at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/Log.h"
#include "engine/ResetEvent.h"
#include "engine/Time.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;

TEST(CoreSync, AutoResetEventReleasesOneWaitAndClears) {
  AutoResetEvent e;
  // A wait of 0 ms does not block; it reports the present state, and on this kind of event a
  // successful one also clears the signal.
  EXPECT_FALSE(e.WaitOne(0ms));
  EXPECT_FALSE(e.WaitOne(20ms));
  e.Set();
  e.Set();  // a signal does not count up
  EXPECT_TRUE(e.WaitOne(0ms));
  EXPECT_FALSE(e.WaitOne(0ms));
  e.Set();
  e.Reset();
  EXPECT_FALSE(e.WaitOne(0ms));
  AutoResetEvent initially(true);
  EXPECT_TRUE(initially.WaitOne(0ms));
}

TEST(CoreSync, ManualResetEventStaysSet) {
  ManualResetEvent e;
  EXPECT_FALSE(e.WaitOne(10ms));
  e.Set();
  EXPECT_TRUE(e.WaitOne(0ms));
  EXPECT_TRUE(e.WaitOne(0ms));
  EXPECT_TRUE(e.IsSet());
  e.Reset();
  EXPECT_FALSE(e.WaitOne(0ms));
}

TEST(CoreSync, StopEventEndsAPollThread) {
  AutoResetEvent stop;
  ManualResetEvent started;
  std::atomic<int> polls{0};
  std::thread t([&] {
    started.Set();
    while (!stop.WaitOne(0ms)) {
      ++polls;
      std::this_thread::sleep_for(1ms);
    }
  });
  ASSERT_TRUE(started.WaitOne(5000ms));
  // The signal may come before the first poll. The event holds it until a wait takes it, so the
  // loop still ends.
  stop.Set();
  t.join();
  EXPECT_FALSE(stop.WaitOne(0ms));  // the thread consumed the signal
}

TEST(CoreSync, ManualResetEventWakesAllWaiters) {
  ManualResetEvent go;
  std::atomic<int> woken{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      if (go.WaitOne(10000ms)) ++woken;
    });
  }
  // There is no need to wait until the threads block: the event stays set, so a thread that
  // arrives late passes as well.
  go.Set();
  for (auto& t : threads) t.join();
  EXPECT_EQ(woken.load(), 4);
}

TEST(CoreSync, LogCaptureFromThreads) {
  ScopedLogCapture log;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([i] {
      for (int k = 0; k < 100; ++k) Log::Warning("thread " + std::to_string(i));
    });
  }
  Log::Info("main");
  for (auto& t : threads) t.join();
  // Four threads write 100 lines each, so a smaller count would mean that messages were lost
  // between threads.
  EXPECT_EQ(log.Count("thread ", LogLevel::Warning), 400u);
  EXPECT_EQ(log.Count("thread 3"), 100u);
  EXPECT_EQ(log.Messages(LogLevel::Info), std::vector<std::string>{"main"});
  EXPECT_FALSE(log.Contains("main", LogLevel::Error));
}

TEST(CoreSync, RealTimeClockIsReplaceable) {
  auto clock = std::make_shared<ManualRealTimeClock>(5.0);
  Time::SetRealTimeClock(clock);
  EXPECT_DOUBLE_EQ(Time::RealTimeSinceStartup(), 5.0);
  std::thread t([&] { clock->Advance(0.25); });
  t.join();
  EXPECT_DOUBLE_EQ(Time::RealTimeSinceStartup(), 5.25);
  // Null brings back a running clock. The setting is global, so a manual clock left in place would
  // stand still for later tests in this process.
  Time::SetRealTimeClock(nullptr);
  const double a = Time::RealTimeSinceStartup();
  std::this_thread::sleep_for(2ms);
  const double b = Time::RealTimeSinceStartup();
  EXPECT_GT(b, a);
  EXPECT_LT(b, 1e6);  // seconds since start-up, not since an epoch
}

}  // namespace
}  // namespace orvane
