// Byte layout of stream messages, compression and the receive framing.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kinect/net/NetConnData.h"
#include "kinect/net/NetMessageData.h"
#include "platform/net/Lz4Block.h"

namespace orvane {
namespace {

using Bytes = std::vector<uint8_t>;

// Each call makes a new object, so no two messages share one.
std::shared_ptr<const NetCompressor> Comp() { return std::make_shared<NetCompressor>(); }
std::shared_ptr<const NetDecompressor> Decomp() { return std::make_shared<NetDecompressor>(); }

TEST(MessageFormat, WrapsHeaderAndPayloadLittleEndian) {
  // The eight timestamp bytes all differ, so a swapped or dropped byte shows up in the comparison
  // below.
  NetMessageData m(NetMessageType::Depth, FrameEncodeType::Raw, 2, 1, 0x0102030405060708ull);
  const uint16_t depth[] = {0x1234, 0xabcd};
  // The count is in 16-bit elements, not bytes: 2 values become the 4 payload bytes, each written
  // low byte first.
  m.SetData(depth, 2);
  const Bytes expected = {18, 0, 0, 0,                  // length: 4 payload bytes + 14
                          2,  1,                        // Depth, Raw
                          2,  0, 1, 0,                  // 2 x 1
                          8,  7, 6, 5, 4, 3, 2, 1,      // timestamp
                          0x34, 0x12, 0xcd, 0xab};
  EXPECT_EQ(m.WrapMessage().value(), expected);

  NetMessageData back;
  ASSERT_TRUE(back.UnwrapMessage(expected.data(), expected.size()));
  EXPECT_EQ(back.msgType, NetMessageType::Depth);
  EXPECT_EQ(back.encType, FrameEncodeType::Raw);
  EXPECT_EQ(back.frameWidth, 2);
  EXPECT_EQ(back.frameHeight, 1);
  EXPECT_EQ(back.timestamp, 0x0102030405060708ull);
  // The payload starts at offset 18: 4 length bytes, 1 type, 1 encoding, 2 width, 2 height and 8
  // timestamp.
  EXPECT_EQ(back.frameData.value(), Bytes(expected.begin() + 18, expected.end()));
}

TEST(MessageFormat, NoPayloadOrOversizedFieldsGiveNoMessage) {
  // SetData was never called, which differs from an empty payload: a message given Bytes{} does
  // wrap, as the "control without a byte" case below relies on.
  EXPECT_FALSE(NetMessageData(NetMessageType::Control, FrameEncodeType::Raw).WrapMessage());
  // 65536 is one more than the two-byte width field can hold. The payload is set so that a missing
  // payload can't be the reason for the refusal.
  NetMessageData wide(NetMessageType::BodyIndex, FrameEncodeType::Raw, 65536, 1, 0);
  wide.SetData(Bytes(1));
  EXPECT_FALSE(wide.WrapMessage());
}

TEST(MessageFormat, CompressedPayloadHasPrefixAndRoundTrips) {
  NetMessageData m(NetMessageType::BodyIndex, FrameEncodeType::Raw, 100, 50, 42);
  Bytes payload(5000, 255);
  // The highest index written is 499 * 7 = 3493, inside the 5000 bytes. The rest stays 255, so the
  // data has some variety but still shrinks.
  for (int i = 0; i < 500; ++i) payload[i * 7] = static_cast<uint8_t>(i % 3);
  m.SetData(payload);
  m.SetCompressor(Comp());
  const Bytes wire = m.WrapMessage().value();
  // The message object is not changed by wrapping: a second wrap (another connection) is the same.
  EXPECT_EQ(m.encType, FrameEncodeType::Raw);
  EXPECT_EQ(m.frameData.value(), payload);
  EXPECT_EQ(m.WrapMessage().value(), wire);

  // Compression is used only when it pays, so the encoding checks that follow depend on this
  // payload really getting smaller.
  ASSERT_LT(wire.size(), payload.size());
  // Byte 5 of the header says Compressed, while the original encoding moves to byte 18, the first
  // of a five-byte prefix. The other four hold the uncompressed length, low byte first: 0x1388 =
  // 5000.
  EXPECT_EQ(wire[5], static_cast<uint8_t>(FrameEncodeType::Compressed));
  EXPECT_EQ(wire[18], static_cast<uint8_t>(FrameEncodeType::Raw));
  EXPECT_EQ(Bytes(wire.begin() + 19, wire.begin() + 23), (Bytes{0x88, 0x13, 0, 0}));  // 5000

  NetMessageData plain;  // no decompressor: stays compressed, prefix in front of the block
  ASSERT_TRUE(plain.UnwrapMessage(wire.data(), wire.size()));
  EXPECT_EQ(plain.encType, FrameEncodeType::Compressed);
  EXPECT_EQ(plain.frameData->size(), wire.size() - 18);
  EXPECT_EQ((*plain.frameData)[0], static_cast<uint8_t>(FrameEncodeType::Raw));

  // With a decompressor set, unwrapping consumes the prefix: the encoding is taken back from it
  // and the payload is the original 5000 bytes.
  NetMessageData back;
  back.SetDecompressor(Decomp());
  ASSERT_TRUE(back.UnwrapMessage(wire.data(), wire.size()));
  EXPECT_EQ(back.encType, FrameEncodeType::Raw);
  EXPECT_EQ(back.frameData.value(), payload);
}

TEST(MessageFormat, IncompressiblePayloadIsSentUncompressed) {
  Bytes noise(4096);
  uint32_t x = 12345;
  // A fixed seed gives the same noise on every run. The unsigned product wraps modulo 2^32, and
  // the top byte is taken because the low bits of such a generator repeat after short periods.
  for (auto& b : noise) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  NetMessageData m(NetMessageType::BodyIndex, FrameEncodeType::Raw, 64, 64, 1);
  m.SetData(noise);
  m.SetCompressor(Comp());
  const Bytes wire = m.WrapMessage().value();
  EXPECT_EQ(wire[5], static_cast<uint8_t>(FrameEncodeType::Raw));
  // In the uncompressed fallback the payload follows the header directly, with no prefix.
  EXPECT_EQ(Bytes(wire.begin() + 18, wire.end()), noise);
}

// A compressed depth message of 4 x 4 whose prefix or block is replaced.
Bytes CompressedDepthWire(std::vector<uint8_t> prefixAndBlock) {
  // The first four bytes are a placeholder for the length, filled in once the total size is known.
  Bytes wire = {0, 0, 0, 0, 2, 8, 4, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  wire.insert(wire.end(), prefixAndBlock.begin(), prefixAndBlock.end());
  // The length field doesn't count itself: 13 bytes of prefix and block make a 31-byte message
  // that states 27.
  const uint32_t len = static_cast<uint32_t>(wire.size() - 4);
  for (int i = 0; i < 4; ++i) wire[i] = static_cast<uint8_t>(len >> (8 * i));
  return wire;
}

TEST(MessageFormat, HostilePayloadsAreRefused) {
  // A valid block of 32 zero bytes (the 4 x 4 depth frame) for reference.
  NetMessageData good(NetMessageType::Depth, FrameEncodeType::Raw, 4, 4, 0);
  good.SetData(Bytes(32, 0));
  good.SetCompressor(Comp());
  const Bytes goodWire = good.WrapMessage().value();
  ASSERT_EQ(goodWire[5], static_cast<uint8_t>(FrameEncodeType::Compressed));
  // Skips the 18 header bytes and the 5 prefix bytes, leaving just the compressed block to put
  // behind other prefixes.
  const Bytes block(goodWire.begin() + 23, goodWire.end());

  // Pairs the valid block with any stated length; the leading 1 is the Raw encoding. Only 32
  // matches what the block decodes to.
  auto withLength = [&](uint32_t stated) {
    Bytes p = {1, static_cast<uint8_t>(stated), static_cast<uint8_t>(stated >> 8), static_cast<uint8_t>(stated >> 16),
               static_cast<uint8_t>(stated >> 24)};
    p.insert(p.end(), block.begin(), block.end());
    return CompressedDepthWire(p);
  };
  struct Case {
    const char* name;
    Bytes wire;
  };
  const Case cases[] = {
      {"stated length larger than the block", withLength(64)},
      {"stated length smaller than the block", withLength(16)},
      {"stated length negative", withLength(0xfffffff0u)},
      {"stated length above the cap", withLength(300u << 20)},
      {"prefix only", CompressedDepthWire({1, 32, 0, 0, 0})},
      {"garbage block", CompressedDepthWire({1, 32, 0, 0, 0, 0xff, 0xff, 0xff, 0xff})},
      {"raw depth of the wrong size", [] {
         // Wrapping doesn't compare the payload with the frame size, so WrapMessage can build
         // these cases itself. Here 4 x 4 pixels of 2 bytes need 32 bytes, and 31 are given.
         NetMessageData m(NetMessageType::Depth, FrameEncodeType::Raw, 4, 4, 0);
         m.SetData(Bytes(31));
         return m.WrapMessage().value();
       }()},
      {"body index of the wrong size", [] {
         // One byte per pixel: 3 x 3 needs 9, and 10 are given.
         NetMessageData m(NetMessageType::BodyIndex, FrameEncodeType::Raw, 3, 3, 0);
         m.SetData(Bytes(10));
         return m.WrapMessage().value();
       }()},
      {"space table of the wrong size", [] {
         // Three 4-byte floats per pixel: 2 x 2 needs 48 bytes, and 47 are given.
         NetMessageData m(NetMessageType::Control, FrameEncodeType::DSTraw, 2, 2, 0);
         m.SetData(Bytes(47));
         return m.WrapMessage().value();
       }()},
      {"control without a byte", [] {
         NetMessageData m(NetMessageType::Control, FrameEncodeType::Raw);
         m.SetData(Bytes{});
         return m.WrapMessage().value();
       }()},
      {"length field that disagrees", Bytes{20, 0, 0, 0, 4, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'x'}},
      {"shorter than a header", Bytes{10, 0, 0, 0, 4, 3}},
  };
  {
    NetMessageData ok;
    ok.SetDecompressor(Decomp());
    // The same builder with the right length is accepted, so the stated-length cases below fail
    // because of their length and not because of the hand-made header.
    ASSERT_TRUE(ok.UnwrapMessage(withLength(32).data(), withLength(32).size()));
  }
  for (const Case& c : cases) {
    NetMessageData m;
    m.SetDecompressor(Decomp());
    std::string error;
    EXPECT_FALSE(m.UnwrapMessage(c.wire.data(), c.wire.size(), &error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
}

// A stated length within the cap but beyond what the block can decode to is refused before any
// storage is made for it (a 31-byte message must not cost a 250 MB buffer).
TEST(MessageFormat, StatedLengthBeyondTheBlocksReachIsRefusedUnread) {
  const Bytes tiny = {1, 0x80, 0xb2, 0xe6, 0x0e, 0x1f, 0, 1, 0, 0, 0, 0, 0};  // 250,000,000 from 8 bytes
  const Bytes wire = CompressedDepthWire(tiny);
  ASSERT_EQ(wire.size(), 31u);
  NetMessageData m;
  m.SetDecompressor(Decomp());
  std::string error;
  EXPECT_FALSE(m.UnwrapMessage(wire.data(), wire.size(), &error));
  // The text pins down which check refused the message; a failed decode would also return false.
  EXPECT_NE(error.find("more than a block of 8 bytes can hold"), std::string::npos) << error;
  // 8 block bytes times 255 gives 2040, far below the 250,000,000 stated.
  EXPECT_EQ(net::Lz4MaxDecodedSize(8), 2040u);
}

TEST(MessageFraming, SplitAndJoinedMessagesArriveWholeInOrder) {
  Bytes stream;
  std::vector<Bytes> sent;
  // Sizes, fill bytes and timestamps differ, so a lost or reordered message can't go unnoticed.
  // The messages take 28, 1028 and 2028 bytes, 3084 in all.
  for (int i = 0; i < 3; ++i) {
    NetMessageData m(NetMessageType::BodyData, FrameEncodeType::K4b, 0, 0, static_cast<uint64_t>(i));
    m.SetData(Bytes(static_cast<std::size_t>(10 + i * 1000), static_cast<uint8_t>(i)));
    sent.push_back(m.WrapMessage().value());
    stream.insert(stream.end(), sent.back().begin(), sent.back().end());
  }
  // Chunks of 1 and 3 bytes split even the four-byte length field, while the last size hands over
  // all three messages in one call.
  for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{7}, stream.size()}) {
    NetMessageFramer framer;
    std::vector<Bytes> got;
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
      // The last chunk may be short: with chunks of 7, the 3084 bytes end in a piece of 4.
      const std::size_t n = std::min(chunk, stream.size() - at);
      ASSERT_TRUE(framer.Feed(stream.data() + at, n, [&](const uint8_t* p, std::size_t s) { got.emplace_back(p, p + s); },
                              nullptr));
    }
    EXPECT_EQ(got, sent) << "chunk " << chunk;
    // The stream ends on a message boundary, so no partial message may remain counted.
    EXPECT_EQ(framer.bytesReceived, 0);
  }
}

// The buffer grows with the bytes that arrived, not with the length a peer announces.
TEST(MessageFraming, AnnouncedLengthCostsNothingUntilItsBytesArrive) {
  NetMessageFramer framer;
  // 200 MiB is under the framer's default limit of 256 MiB, so the length is accepted and the
  // framer waits for the rest.
  const uint32_t announced = 200u << 20;
  Bytes head = {static_cast<uint8_t>(announced), static_cast<uint8_t>(announced >> 8),
                static_cast<uint8_t>(announced >> 16), static_cast<uint8_t>(announced >> 24)};
  head.resize(4 + 1000, 7);
  int delivered = 0;
  ASSERT_TRUE(framer.Feed(head.data(), head.size(), [&](const uint8_t*, std::size_t) { ++delivered; }, nullptr));
  EXPECT_EQ(delivered, 0);
  // The count includes the four length bytes.
  EXPECT_EQ(framer.bytesReceived, 1004);
  EXPECT_LT(framer.messageBuffer.capacity(), 4096u);
  // A big message, once delivered, does not keep its storage.
  NetMessageData m(NetMessageType::BodyData, FrameEncodeType::K4b, 0, 0, 1);
  m.SetData(Bytes(NetMessageFramer::kKeptCapacity + 100, 1));
  const Bytes wire = m.WrapMessage().value();
  NetMessageFramer big;
  // The counter is still 0 from the first framer and rises only for a delivery of the full wire
  // size.
  ASSERT_TRUE(big.Feed(wire.data(), wire.size(), [&](const uint8_t*, std::size_t n) { delivered += n == wire.size(); },
                       nullptr));
  EXPECT_EQ(delivered, 1);
  EXPECT_LE(big.messageBuffer.capacity(), NetMessageFramer::kKeptCapacity);
}

TEST(MessageFraming, BadLengthsStopTheStream) {
  // 13 is one less than the 14 header bytes that follow the length field, and the last value is
  // one byte over 256 MiB.
  const int32_t lengths[] = {0, 13, -1, INT32_MIN, (256 << 20) + 1};
  for (int32_t len : lengths) {
    NetMessageFramer framer;
    // Shifting the unsigned form gives the plain two's complement bytes: -1 becomes four times
    // 0xff.
    const uint32_t u = static_cast<uint32_t>(len);
    const Bytes head = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                        static_cast<uint8_t>(u >> 24), 0, 0};
    std::string error;
    int delivered = 0;
    EXPECT_FALSE(framer.Feed(head.data(), head.size(), [&](const uint8_t*, std::size_t) { ++delivered; }, &error))
        << len;
    EXPECT_EQ(delivered, 0);
    EXPECT_NE(error.find("bad message length"), std::string::npos);
  }
  // The constructor argument replaces the default limit; 101 is just over it, and is refused as
  // soon as the length field is complete.
  NetMessageFramer smallCap(100);
  const Bytes head = {101, 0, 0, 0};
  EXPECT_FALSE(smallCap.Feed(head.data(), head.size(), [](const uint8_t*, std::size_t) {}, nullptr));
  EXPECT_LT(smallCap.messageBuffer.size(), 100u);
}

TEST(MessageFormat, PeerTextIsTruncatedAndCleaned) {
  // The newline and the escape byte each become one '?', so peer text can't break a log line.
  EXPECT_EQ(PeerTextForLog("ab\ncd\x1b", 64), "ab?cd?");
  // The limit counts the kept characters only; the three dots come on top, giving 11 here.
  EXPECT_EQ(PeerTextForLog(std::string(100, 'x'), 8), "xxxxxxxx...");
}

}  // namespace
}  // namespace orvane
