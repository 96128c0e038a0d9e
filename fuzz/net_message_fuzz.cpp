// Arbitrary byte streams through the stream's receive framing, unwrapping and decompression.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "kinect/net/NetConnData.h"
#include "kinect/net/NetMessageData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace orvane;
  if (size < 1) return 0;
  // The first byte picks the chunk size, so that lengths and headers split across reads.
  const std::size_t chunk = 1 + data[0] % 64;
  ++data;
  --size;
  auto decompressor = std::make_shared<NetDecompressor>();
  decompressor->maxLength = 1 << 20;
  NetMessageFramer framer(1 << 20);
  for (std::size_t at = 0; at < size; at += chunk) {
    const bool ok = framer.Feed(data + at, std::min(chunk, size - at),
                                [&](const uint8_t* bytes, std::size_t n) {
                                  NetMessageData m;
                                  m.SetDecompressor(decompressor);
                                  if (m.UnwrapMessage(bytes, n) && m.frameData) {
                                    // What was accepted wraps again.
                                    m.SetCompressor(std::make_shared<NetCompressor>());
                                    (void)m.WrapMessage();
                                  }
                                },
                                nullptr);
    if (!ok) break;
  }
  return 0;
}
