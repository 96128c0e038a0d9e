/*
 * Checks the order, ids and mid-call changes of Event listeners by letting them write into a local
 * list or counter, which is then compared with the expected calls. Invoke runs listeners in the
 * order they were added and passes its arguments to each. The locals are captured by reference, so
 * they must outlive the Invoke calls.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Event.h"

namespace orvane {
namespace {

TEST(CoreEvent, ListenersRunInOrderWithArguments) {
  Event<std::uint64_t, int> e;
  std::vector<std::string> calls;
  e.AddListener([&](std::uint64_t id, int slot) { calls.push_back("a" + std::to_string(id) + ":" + std::to_string(slot)); });
  const ListenerId b = e.AddListener([&](std::uint64_t, int) { calls.push_back("b"); });
  e.AddListener([&](std::uint64_t, int) { calls.push_back("c"); });
  e.Invoke(42, 3);
  EXPECT_EQ(calls, (std::vector<std::string>{"a42:3", "b", "c"}));

  calls.clear();
  EXPECT_TRUE(e.RemoveListener(b));
  EXPECT_FALSE(e.RemoveListener(b));
  // A null callback gets id 0 and is not added, so the count below stays at 2.
  EXPECT_EQ(e.AddListener(nullptr), 0u);
  e.Invoke(1, 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"a1:0", "c"}));
  EXPECT_EQ(e.ListenerCount(), 2u);
}

TEST(CoreEvent, ChangingListenersDuringInvoke) {
  Event<> e;
  std::vector<std::string> calls;
  ListenerId self = 0, later = 0;
  self = e.AddListener([&] {
    calls.push_back("self");
    e.RemoveListener(self);  // removes itself while running
    e.RemoveListener(later);
    e.AddListener([&] { calls.push_back("added"); });
  });
  // The id is assigned only now, but the lambda above captured the variable by reference, so its
  // removal sees the real id.
  later = e.AddListener([&] { calls.push_back("later"); });
  e.AddListener([&] { calls.push_back("last"); });

  e.Invoke();
  EXPECT_EQ(calls, (std::vector<std::string>{"self", "last"}));
  calls.clear();
  e.Invoke();
  // The listener added during the first call had to wait for this one.
  EXPECT_EQ(calls, (std::vector<std::string>{"last", "added"}));
  EXPECT_EQ(e.ListenerCount(), 2u);
}

TEST(CoreEvent, NestedInvokeAndRemoveAll) {
  Event<int> e;
  std::vector<int> calls;
  e.AddListener([&](int depth) {
    calls.push_back(depth);
    if (depth == 0) {
      e.Invoke(1);
      e.RemoveAllListeners();
    }
  });
  e.AddListener([&](int depth) { calls.push_back(10 + depth); });
  e.Invoke(0);
  EXPECT_EQ(calls, (std::vector<int>{0, 1, 11}));  // the second listener was removed before the outer call reached it
  EXPECT_EQ(e.ListenerCount(), 0u);
}

TEST(CoreEvent, CopiesAreIndependent) {
  Event<> a;
  int n = 0;
  a.AddListener([&] { ++n; });
  Event<> b = a;
  b.AddListener([&] { n += 10; });
  a.Invoke();
  EXPECT_EQ(n, 1);
  // Runs the copied increment and then its own addition: 1 + 1 + 10 = 12.
  b.Invoke();
  EXPECT_EQ(n, 12);
}

}  // namespace
}  // namespace orvane
