#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <stdexcept>
#include <vector>

#include "engine/graphics/ComputeBuffer.h"
#include "engine/graphics/ThreadPool.h"

namespace orvane {
namespace {

TEST(GraphicsComputeBuffer, SizesAreValidated) {
  const struct {
    int count, stride;
  } bad[] = {{0, 4}, {-1, 4}, {4, 0}, {4, 6}, {4, ComputeBuffer::MaxStride + 4}, {1 << 30, 4}};
  for (const auto& c : bad) EXPECT_THROW(ComputeBuffer(c.count, c.stride), std::invalid_argument) << c.count << " " << c.stride;

  ComputeBuffer b(10, 12);  // e.g. ten 3-float vectors
  EXPECT_EQ(b.Count(), 10);
  EXPECT_EQ(b.Stride(), 12);
  EXPECT_EQ(b.ByteSize(), 120u);
  EXPECT_TRUE(b.IsValid());
  b.Release();
  EXPECT_FALSE(b.IsValid());
  EXPECT_EQ(b.Count(), 0);
}

TEST(GraphicsComputeBuffer, TypedCopiesAreBoundsChecked) {
  ComputeBuffer b(4, 4);  // 16 bytes: four uint32 or eight uint16
  const std::vector<std::uint16_t> depth = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_TRUE(b.SetData(depth));
  EXPECT_EQ(b.Load<std::uint32_t>(0), 1u | (2u << 16));  // two 16-bit values per element

  std::vector<std::uint32_t> out(4);
  ASSERT_TRUE(b.GetData(out));
  EXPECT_EQ(out[3], 7u | (8u << 16));

  // Partial copies in element units of the type used.
  const std::array<float, 3> f = {1.5f, 2.5f, 3.5f};
  ASSERT_TRUE(b.SetData(std::span<const float>(f), 1, 2, 2));
  EXPECT_EQ(b.Load<float>(2), 2.5f);
  EXPECT_EQ(b.Load<float>(3), 3.5f);

  const std::vector<std::uint8_t> before(b.Bytes().begin(), b.Bytes().end());
  const std::vector<float> five(5, 9.0f);
  EXPECT_FALSE(b.SetData(five));                                 // larger than the buffer
  EXPECT_FALSE(b.SetData(std::span<const float>(f), 0, 2, 3));   // runs past the end
  EXPECT_FALSE(b.SetData(std::span<const float>(f), 2, 0, 2));   // runs past the source
  EXPECT_FALSE(b.SetData(std::span<const float>(f), 4, 0, 0));   // start past the source
  std::vector<std::uint32_t> tooLarge(5);
  EXPECT_FALSE(b.GetData(tooLarge));
  std::vector<float> part(2);
  EXPECT_FALSE(b.GetData(std::span<float>(part), 0, 3, 2));
  EXPECT_EQ(std::vector<std::uint8_t>(b.Bytes().begin(), b.Bytes().end()), before);

  // Kernel-side access outside the buffer reads zero and drops writes.
  EXPECT_EQ(b.Load<std::uint32_t>(4), 0u);
  b.Store<std::uint32_t>(4, 77u);
  EXPECT_EQ(std::vector<std::uint8_t>(b.Bytes().begin(), b.Bytes().end()), before);
}

TEST(GraphicsComputeBuffer, InterlockedAddFromManyThreads) {
  ThreadPool pool(3);
  ComputeBuffer hist(4, 4);
  pool.ParallelFor(0, 40000, [&](int i) { hist.InterlockedAdd<std::int32_t>(i % 4, 1); });
  std::vector<std::int32_t> counts(4);
  ASSERT_TRUE(hist.GetData(counts));
  for (int c : counts) EXPECT_EQ(c, 10000);
  EXPECT_EQ(hist.InterlockedAdd<std::int32_t>(4, 1), 0);
}

TEST(GraphicsThreadPool, EveryIndexOnceNestedLoopsFinishErrorsPropagate) {
  ThreadPool pool(2);
  std::vector<std::atomic<int>> seen(1001);
  pool.ParallelFor(0, 1001, [&](int i) { seen[i].fetch_add(1); });
  for (int i = 0; i < 1001; ++i) ASSERT_EQ(seen[i].load(), 1) << i;
  std::vector<std::atomic<int>> few(3);
  pool.ParallelFor(0, 3, [&](int i) { few[i].fetch_add(1); }, 100);  // grain above the count
  for (auto& f : few) EXPECT_EQ(f.load(), 1);

  // Loops started from inside a loop body, while every worker may be busy.
  std::atomic<int> inner{0};
  pool.ParallelFor(0, 8, [&](int) { pool.ParallelFor(0, 50, [&](int) { inner.fetch_add(1); }); });
  EXPECT_EQ(inner.load(), 400);

  EXPECT_THROW(pool.ParallelFor(0, 100, [](int i) {
    if (i == 37) throw std::runtime_error("kernel fault");
  }),
               std::runtime_error);
  std::atomic<int> after{0};
  pool.ParallelFor(5, 10, [&](int) { after.fetch_add(1); });  // the pool still works afterwards
  EXPECT_EQ(after.load(), 5);

  ThreadPool none(0);
  int sum = 0;
  none.ParallelFor(0, 10, [&](int i) { sum += i; });
  EXPECT_EQ(sum, 45);
}

}  // namespace
}  // namespace orvane
