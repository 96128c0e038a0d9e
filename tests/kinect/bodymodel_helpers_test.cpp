// Quaternion averaging and byte copies.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

#include "kinect/KinectInterop.h"

namespace orvane::KinectInterop {
namespace {

// The dot product of a quaternion with itself is its squared length.
float Length(const Quaternion& q) { return std::sqrt(Quaternion::Dot(q, q)); }

TEST(BodyModelQuaternions, NormalizeQuaternionGivesUnitLength) {
  // Dividing by the squared length would give 0.25 per component here.
  const Quaternion q = NormalizeQuaternion(1, 1, 1, 1);
  EXPECT_FLOAT_EQ(q.x, 0.5f);
  EXPECT_FLOAT_EQ(q.w, 0.5f);
  // The length is sqrt(0.09 + 0.16) = 0.5, which turns 0.3 into 0.6 and 0.4 into 0.8.
  const Quaternion r = NormalizeQuaternion(0, 0.3f, 0, 0.4f);
  EXPECT_FLOAT_EQ(r.y, 0.6f);
  EXPECT_FLOAT_EQ(r.w, 0.8f);
  EXPECT_NEAR(Length(NormalizeQuaternion(0.01f, -0.02f, 0.03f, 0.001f)), 1.0f, 1e-6f);
  // A zero quaternion can't be scaled to unit length, so identity stands in for it.
  EXPECT_EQ(NormalizeQuaternion(0, 0, 0, 0), Quaternion::identity);
}

TEST(BodyModelQuaternions, AverageFlipsOppositeSigns) {
  const Quaternion first = Quaternion::Euler(0, 30, 0);
  const Quaternion second = Quaternion::Euler(0, 50, 0);
  EXPECT_TRUE(AreQuaternionsClose(first, second));
  // Flipping all signs keeps the rotation but makes the dot product with `first` negative, which
  // counts as not close.
  EXPECT_FALSE(AreQuaternionsClose(first, InverseSignQuaternion(second)));

  Vector4 sum;
  // The last argument is the reference whose sign the others are matched to; without it, opposite
  // signs would cancel in the sum.
  SumUpQuaternions(sum, first, first);
  // The same rotation as `second` with all signs flipped must count as `second`.
  SumUpQuaternions(sum, InverseSignQuaternion(second), first);
  const Quaternion avg = AverageQuaternions(sum, 2);
  EXPECT_NEAR(Length(avg), 1.0f, 1e-6f);
  // The mean of 30 and 50 degrees about the same axis is 40.
  EXPECT_NEAR(Quaternion::Angle(avg, Quaternion::Euler(0, 40, 0)), 0.0f, 0.05f);
  // A count of zero gives identity rather than a division by zero.
  EXPECT_EQ(AverageQuaternions(sum, 0), Quaternion::identity);
}

TEST(BodyModelCopyBytes, CopiesBetweenMemoryAndArrays) {
  const std::vector<uint16_t> src = {1, 2, 3, 4};
  std::vector<uint8_t> block(8, 0);
  CopyBytes(&src, block.data(), 8);
  std::vector<uint16_t> back(4, 0);
  CopyBytes(block.data(), 8, &back);
  EXPECT_EQ(back, src);

  std::vector<uint32_t> words(2, 0);
  // The element types may differ as long as the byte lengths agree: 4 x 2 = 2 x 4 = 8.
  CopyBytes(&src, &words);
  std::vector<uint16_t> again(4, 0);
  CopyBytes(words.data(), again.data(), 8);
  EXPECT_EQ(again, src);

  // Nothing to copy from an empty array.
  const std::vector<uint8_t> empty;
  // A byte count of 0 is accepted with an array as the source, while the copy from memory to
  // memory rejects it.
  EXPECT_NO_THROW(CopyBytes(&empty, block.data(), 0));
}

// Returns the text of the exception, or a fixed marker if none came, so a call that wrongly
// succeeds shows up as a text mismatch.
std::string MessageOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(BodyModelCopyBytes, ErrorMessages) {
  std::vector<uint8_t> bytes(4, 0);
  std::vector<uint16_t> shorts(4, 0);
  // Typed null pointers, because their type picks the overload under test.
  const std::vector<uint8_t>* noArray = nullptr;
  std::vector<uint8_t>* noDstArray = nullptr;
  void* noPtr = nullptr;
  struct Case {
    std::function<void()> call;
    std::string message;
  };
  // The cases go through memory to memory, array to memory, memory to array and array to array.
  // With arrays the size comes from the array itself: `shorts` has 4 x 2 = 8 bytes and `bytes` has
  // 4, which sets off the size errors.
  const std::vector<Case> cases = {
      {[&] { CopyBytes(noPtr, bytes.data(), 4); }, "srcPtr should not be null."},
      {[&] { CopyBytes(bytes.data(), noPtr, 4); }, "dstPtr should not be null."},
      {[&] { CopyBytes(bytes.data(), shorts.data(), 0); }, "byteCount (0) should be a positive number."},
      {[&] { CopyBytes(bytes.data(), shorts.data(), -3); }, "byteCount (-3) should be a positive number."},
      {[&] { CopyBytes(noArray, bytes.data(), 4); }, "srcArray should not be null."},
      {[&] { CopyBytes(&shorts, noPtr, 8); }, "dstPtr should not be null."},
      {[&] { CopyBytes(&shorts, bytes.data(), 4); },
       "Copied 8 bytes will overflow the destination memory. MemBlock size: 4 bytes"},
      {[&] { CopyBytes(noPtr, 4, &bytes); }, "srcPtr should not be null."},
      {[&] { CopyBytes(bytes.data(), 4, noDstArray); }, "dstArray should not be null."},
      {[&] { CopyBytes(bytes.data(), 4, &shorts); },
       "Copied 8 bytes are not available in the source memory. MemBlock size: 4 bytes"},
      {[&] { CopyBytes(noArray, &bytes); }, "srcArray should not be null."},
      {[&] { CopyBytes(&shorts, noDstArray); }, "dstArray should not be null."},
      {[&] { CopyBytes(&shorts, &bytes); }, "srcArray and dstArray should have the same byte length."},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    // The case index is printed because several cases share the same message.
    EXPECT_EQ(MessageOf(cases[i].call), cases[i].message) << "case " << i;
  }
  // A failed size check copies nothing.
  EXPECT_EQ(bytes, std::vector<uint8_t>(4, 0));
}

}  // namespace
}  // namespace orvane::KinectInterop
