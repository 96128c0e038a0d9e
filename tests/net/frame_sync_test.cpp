// The frame synchroniser of the network sensor.
#include <gtest/gtest.h>

#include "kinect/net/NetFrameSync.h"

namespace orvane {
namespace {

NetMessageData Frame(NetMessageType type, uint64_t time) { return NetMessageData(type, FrameEncodeType::Raw, 0, 0, time); }

TEST(FrameSync, DeliversCompleteSetsOfTheRequiredStreamsOnly) {
  std::set<NetMessageType> required = {NetMessageType::Depth, NetMessageType::BodyData};
  NetFrameSync sync([&] { return required; });
  EXPECT_TRUE(sync.Add(Frame(NetMessageType::Depth, 1000)).empty());
  EXPECT_TRUE(sync.Add(Frame(NetMessageType::Depth, 1005)).empty());  // same key: replaces
  const auto set = sync.Add(Frame(NetMessageType::BodyData, 1009));
  ASSERT_EQ(set.size(), 2u);
  EXPECT_EQ(set[0].timestamp, 1005u);
  EXPECT_EQ(sync.KeyCount(), 0u);

  // Only the body stream is connected: a new key completes by itself rather than waiting forever.
  required = {NetMessageType::BodyData};
  EXPECT_EQ(sync.Add(Frame(NetMessageType::BodyData, 2000)).size(), 1u);
}

TEST(FrameSync, KeepsTenKeysAndDropsOlderOnesWithACompletedSet) {
  const std::set<NetMessageType> required = {NetMessageType::Depth, NetMessageType::BodyIndex};
  NetFrameSync sync([&] { return required; });
  for (uint64_t k = 0; k < 12; ++k) EXPECT_TRUE(sync.Add(Frame(NetMessageType::Depth, k * 10)).empty());
  EXPECT_EQ(sync.KeyCount(), 10u);
  EXPECT_TRUE(sync.Add(Frame(NetMessageType::BodyIndex, 0)).empty());  // key 0 was dropped
  EXPECT_EQ(sync.Add(Frame(NetMessageType::BodyIndex, 50)).size(), 2u);
  EXPECT_EQ(sync.KeyCount(), 6u);  // keys 6 .. 11 remain
}

}  // namespace
}  // namespace orvane
