/*
 * Builds and parses the wire form of one stream message: a 4-byte length, a 14-byte header (type,
 * encoding, width, height, timestamp) and the payload, with numbers in little-endian order.
 * WrapMessage compresses the payload when a compressor is set and it helps; UnwrapMessage checks
 * the length, copies the fields out, decompresses when a decompressor is set, and last compares
 * raw image payloads with the described size. A compressed payload carries its own small header
 * with the original encoding and length, from which DecompressData restores the message.
 */
#include "kinect/net/NetMessageData.h"

#include <cstdint>
#include <cstring>

#include "platform/net/Lz4Block.h"

namespace orvane {

namespace {

// Writes the low byte first: 0x1234 in two bytes becomes 34 12. Higher bytes are dropped silently
// and `out` is not resized, so callers check the range and size the buffer first.
void PutLE(std::vector<uint8_t>& out, std::size_t at, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t GetLE(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  // Widened before the shift, since for an 8-byte field the shift reaches 56 bits, too many for an
  // int.
  for (int i = 0; i < bytes; ++i) v |= uint64_t{p[i]} << (8 * i);
  return v;
}

void Fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

// The payload compressed, or none when it does not get smaller.
std::optional<std::vector<uint8_t>> Compressed(FrameEncodeType enc, const std::vector<uint8_t>& data) {
  if (data.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
  std::vector<uint8_t> block;
  if (!net::Lz4Compress(data.data(), data.size(), block)) return std::nullopt;
  // The extra header counts as well, and an equal size is no gain, so such a payload is sent as it
  // is.
  if (block.size() + NetMessageData::compHeaderSize >= data.size()) return std::nullopt;
  std::vector<uint8_t> out(NetMessageData::compHeaderSize + block.size());
  // The message header will say Compressed, so the real encoding has to travel here;
  // DecompressData puts it back.
  out[0] = static_cast<uint8_t>(enc);
  PutLE(out, 1, data.size(), 4);
  std::memcpy(out.data() + NetMessageData::compHeaderSize, block.data(), block.size());
  return out;
}

}  // namespace

// Zero means that the payload has no size that follows from width and height, as for encoded
// images; CheckPayloadSize then does not compare it.
int RawBytesPerPixel(NetMessageType type, FrameEncodeType enc) {
  if (type == NetMessageType::Control) {
    return enc == FrameEncodeType::DSTraw || enc == FrameEncodeType::CSTraw ? 12 : 0;
  }
  if (enc != FrameEncodeType::Raw) return 0;
  switch (type) {
    case NetMessageType::Depth:
    case NetMessageType::Color2Depth: return 2;
    case NetMessageType::BodyIndex:
    case NetMessageType::Color2BodyIndex: return 1;
    default: return 0;
  }
}

std::string PeerTextForLog(std::string_view text, std::size_t maxChars) {
  std::string out;
  const std::size_t n = std::min(text.size(), maxChars);
  out.reserve(n + 3);
  for (std::size_t i = 0; i < n; ++i) {
    // Without the unsigned cast, bytes from 0x80 up could be negative where char is signed, and
    // would be replaced like control characters.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    out += (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c);
  }
  if (text.size() > maxChars) out += "...";
  return out;
}

// Stores each value low byte first whatever the host's byte order: 500 (0x01F4) becomes F4 01.
void NetMessageData::SetData(const uint16_t* values, std::size_t count) {
  std::vector<uint8_t> bytes(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    bytes[2 * i] = static_cast<uint8_t>(values[i]);
    bytes[2 * i + 1] = static_cast<uint8_t>(values[i] >> 8);
  }
  frameData = std::move(bytes);
}

std::optional<std::vector<uint8_t>> NetMessageData::WrapMessage() const {
  // A payload that is not set cannot be sent, but an empty one can: it gives 18 bytes with a
  // length field of 14.
  if (!frameData) return std::nullopt;
  // Both sizes have two bytes on the wire; a width of 70000 would otherwise arrive as 4464.
  if (frameWidth < 0 || frameWidth > 0xffff || frameHeight < 0 || frameHeight > 0xffff) return std::nullopt;
  FrameEncodeType enc = encType;
  std::optional<std::vector<uint8_t>> packed;
  if (compressor && encType != FrameEncodeType::Compressed) {
    // The compressed copy stays local, so wrapping leaves the message's own payload and encoding
    // unchanged.
    packed = Compressed(encType, *frameData);
    if (packed) enc = FrameEncodeType::Compressed;
  }
  const std::vector<uint8_t>& payload = packed ? *packed : *frameData;
  if (payload.size() > static_cast<std::size_t>(INT32_MAX - headerSize)) return std::nullopt;
  std::vector<uint8_t> out(4 + headerSize + payload.size());
  PutLE(out, 0, payload.size() + headerSize, 4);
  out[4] = static_cast<uint8_t>(msgType);
  out[5] = static_cast<uint8_t>(enc);
  PutLE(out, 6, static_cast<uint64_t>(frameWidth), 2);
  PutLE(out, 8, static_cast<uint64_t>(frameHeight), 2);
  PutLE(out, 10, timestamp, 8);
  if (!payload.empty()) std::memcpy(out.data() + 18, payload.data(), payload.size());
  return out;
}

bool NetMessageData::UnwrapMessage(const uint8_t* message, std::size_t size, std::string* error) {
  if (size < static_cast<std::size_t>(4 + headerSize)) {
    Fail(error, "message of " + std::to_string(size) + " bytes is shorter than its header");
    return false;
  }
  const uint64_t length = GetLE(message, 4);
  if (length != size - 4) {
    Fail(error, "length field " + std::to_string(static_cast<int32_t>(length)) + " does not match " +
                    std::to_string(size - 4) + " bytes");
    return false;
  }
  msgType = static_cast<NetMessageType>(message[4]);
  encType = static_cast<FrameEncodeType>(message[5]);
  frameWidth = static_cast<int>(GetLE(message + 6, 2));
  frameHeight = static_cast<int>(GetLE(message + 8, 2));
  timestamp = GetLE(message + 10, 8);
  // Copied, so the caller may reuse its receive buffer after this returns. The fields are already
  // overwritten if a later check fails, so the message must not be used after false.
  frameData.emplace(message + 4 + headerSize, message + size);
  // Without a decompressor the payload stays Compressed and the size check lets it through, as its
  // raw size is not known yet.
  if (decompressor && encType == FrameEncodeType::Compressed && !DecompressData(error)) return false;
  return CheckPayloadSize(error);
}

bool NetMessageData::CompressData() {
  // False covers both nothing to do and no gain; the message is unchanged in either case.
  if (!compressor || !frameData || encType == FrameEncodeType::Compressed) return false;
  auto packed = Compressed(encType, *frameData);
  if (!packed) return false;
  frameData = std::move(packed);
  encType = FrameEncodeType::Compressed;
  return true;
}

bool NetMessageData::DecompressData(std::string* error) {
  if (!decompressor || !frameData || encType != FrameEncodeType::Compressed) return false;
  const std::vector<uint8_t>& data = *frameData;
  if (data.size() <= static_cast<std::size_t>(compHeaderSize)) {
    Fail(error, "compressed payload of " + std::to_string(data.size()) + " bytes has no block");
    return false;
  }
  const uint32_t length = static_cast<uint32_t>(GetLE(data.data() + 1, 4));
  if (length > INT32_MAX || length > decompressor->maxLength) {
    Fail(error, "uncompressed length " + std::to_string(static_cast<int32_t>(length)) + " out of range");
    return false;
  }
  // Checked before any storage is made for it.
  const std::size_t blockSize = data.size() - compHeaderSize;
  if (length > net::Lz4MaxDecodedSize(blockSize)) {
    Fail(error, "uncompressed length " + std::to_string(length) + " is more than a block of " +
                    std::to_string(blockSize) + " bytes can hold");
    return false;
  }
  std::vector<uint8_t> out;
  if (!net::Lz4DecompressExact(data.data() + compHeaderSize, blockSize, length, out)) {
    Fail(error, "LZ4 block does not decode to " + std::to_string(length) + " bytes");
    return false;
  }
  // `data` refers to the vector inside frameData, so the encoding must be read before the move on
  // the next statement replaces its contents.
  encType = static_cast<FrameEncodeType>(data[0]);
  frameData = std::move(out);
  return true;
}

bool NetMessageData::CheckPayloadSize(std::string* error) const {
  const int bpp = RawBytesPerPixel(msgType, encType);
  const std::size_t size = frameData ? frameData->size() : 0;
  if (bpp == 0) {
    if (msgType == NetMessageType::Control && encType == FrameEncodeType::Raw && size == 0) {
      Fail(error, "control message without a control byte");
      return false;
    }
    return true;
  }
  // Widened before multiplying, as two 16-bit sides can overflow an int. A 640 x 576 depth frame
  // must have exactly 640 * 576 * 2 = 737280 bytes.
  const std::size_t expected = static_cast<std::size_t>(frameWidth) * static_cast<std::size_t>(frameHeight) * bpp;
  if (size != expected) {
    Fail(error, "raw payload of " + std::to_string(size) + " bytes, expected " + std::to_string(expected) + " for " +
                    std::to_string(frameWidth) + " x " + std::to_string(frameHeight));
    return false;
  }
  return true;
}

}  // namespace orvane
