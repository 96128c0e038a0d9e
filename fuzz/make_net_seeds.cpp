// Seeds for the stream fuzzer: streams of valid messages, compressed and not.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "kinect/net/NetMessageData.h"

int main(int argc, char** argv) {
  using namespace orvane;
  if (argc != 2) return 2;
  const std::string dir = argv[1];
  int n = 0;
  for (bool compress : {false, true}) {
    for (int chunk : {1, 7, 63}) {
      std::vector<uint8_t> stream{static_cast<uint8_t>(chunk - 1)};
      NetMessageData depth(NetMessageType::Depth, FrameEncodeType::Raw, 8, 4, 42);
      std::vector<uint16_t> values(32);
      for (int i = 0; i < 32; ++i) values[i] = static_cast<uint16_t>(1000 + i / 4);
      depth.SetData(values.data(), values.size());
      NetMessageData control(NetMessageType::Control, FrameEncodeType::Raw, 0, 0, 1);
      control.SetData(std::vector<uint8_t>{3});
      NetMessageData body(NetMessageType::BodyData, FrameEncodeType::K4b, 0, 0, 2);
      const std::string text = "k4b\t1\t0\t32\t-1\t-1\t1";
      body.SetData(std::vector<uint8_t>(text.begin(), text.end()));
      for (NetMessageData* m : {&depth, &control, &body}) {
        if (compress) m->SetCompressor(std::make_shared<NetCompressor>());
        const auto bytes = m->WrapMessage().value();
        stream.insert(stream.end(), bytes.begin(), bytes.end());
      }
      std::ofstream(dir + "/seed" + std::to_string(n++), std::ios::binary)
          .write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
    }
  }
  return 0;
}
