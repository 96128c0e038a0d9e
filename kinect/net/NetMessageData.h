#pragma once
// One message of the sensor stream and its byte layout: a little-endian int32 length (the bytes
// that follow it), msgType, encType, uint16 width, uint16 height, uint64 timestamp, payload. A
// compressed payload is [original encType][int32 original length][LZ4 block].
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

enum class NetMessageType : uint8_t {
  Control = 0, Color = 1, Depth = 2, Infrared = 3, BodyData = 4, BodyIndex = 5, Pose = 6,
  Depth2Color = 7, Color2Depth = 8, Color2BodyIndex = 9,
};
enum class FrameEncodeType : uint8_t {
  None = 0, Raw = 1, Jpeg = 2, K4b = 3, Json = 4, SensorDataJson = 5, DSTraw = 6, CSTraw = 7, Compressed = 8,
};
enum class ControlMessageType : uint8_t { GetSensorData = 0, KeepAlive = 1, Disconnect = 2, GetDST = 3, GetCST = 4 };

// Largest length a peer may announce (a 4096 x 3072 color space table fits).
inline constexpr std::size_t kDefaultMaxNetMessageLength = std::size_t{256} << 20;

// LZ4 block codec attached to a message; `maxLength` bounds the uncompressed length accepted.
struct NetCompressor {};
struct NetDecompressor {
  std::size_t maxLength = kDefaultMaxNetMessageLength;
};

class NetMessageData {
 public:
  static constexpr int headerSize = 14;
  static constexpr int compHeaderSize = 5;

  NetMessageType msgType = NetMessageType::Control;
  FrameEncodeType encType = FrameEncodeType::None;
  int frameWidth = 0;
  int frameHeight = 0;
  uint64_t timestamp = 0;
  std::optional<std::vector<uint8_t>> frameData;  // none = no payload
  std::shared_ptr<const NetCompressor> compressor;
  std::shared_ptr<const NetDecompressor> decompressor;

  NetMessageData() = default;
  NetMessageData(NetMessageType type, FrameEncodeType enc) : msgType(type), encType(enc) {}
  NetMessageData(NetMessageType type, FrameEncodeType enc, int width, int height, uint64_t time)
      : msgType(type), encType(enc), frameWidth(width), frameHeight(height), timestamp(time) {}

  void SetData(std::vector<uint8_t> data) { frameData = std::move(data); }
  void SetData(const uint16_t* values, std::size_t count);
  void SetCompressor(std::shared_ptr<const NetCompressor> c) { compressor = std::move(c); }
  void SetDecompressor(std::shared_ptr<const NetDecompressor> d) { decompressor = std::move(d); }

  // The message as sent, length field first; compressed when a compressor is attached and the
  // payload gets smaller. None without a payload or when a field does not fit the header. The
  // message itself is left unchanged, so one message may be wrapped for several connections.
  std::optional<std::vector<uint8_t>> WrapMessage() const;

  // Reads a whole message, length field first. Decompresses when a decompressor is
  // attached and checks the payload size of raw frames. False with `error` for a message that
  // breaks a rule.
  bool UnwrapMessage(const uint8_t* message, std::size_t size, std::string* error = nullptr);

  // Compresses the payload in place (with a compressor and a payload); false when it would
  // not get smaller, leaving the message as it was.
  bool CompressData();
  // Decompresses a Compressed payload in place (with a decompressor); false with `error` for a
  // prefix or block that lies about its length.
  bool DecompressData(std::string* error = nullptr);

  // Raw frames must carry exactly width x height x bytes per pixel; false with `error` when not.
  bool CheckPayloadSize(std::string* error = nullptr) const;
};

// Bytes per pixel of a raw payload of this kind; 0 when the kind has no fixed size.
int RawBytesPerPixel(NetMessageType type, FrameEncodeType enc);

// Peer text for a log line: at most `maxChars`, control characters replaced by '?'.
std::string PeerTextForLog(std::string_view text, std::size_t maxChars = 64);

}  // namespace orvane
