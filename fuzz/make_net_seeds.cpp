// Seeds for the stream fuzzers: make_net_seeds MESSAGE_DIR [SENSOR_DIR]. Streams of valid
// messages, compressed and not, for the framing fuzzer; for the network sensor's fuzzer, a
// description followed by one frame of every stream, under several options.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/graphics/Texture2D.h"
#include "kinect/KinectInterop.h"
#include "kinect/net/NetJson.h"
#include "kinect/net/NetMessageData.h"
#include "platform/image/ImageCodec.h"

namespace {

using namespace orvane;
using Bytes = std::vector<uint8_t>;

// The folder must already exist, since an ofstream does not create one.
void Write(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The message is taken by value, so the compressor is set on this copy and the caller's message
// stays as it was. Each compressed message gets a compressor of its own.
void Append(Bytes& stream, NetMessageData m, bool compress) {
  if (compress) m.SetCompressor(std::make_shared<NetCompressor>());
  const auto bytes = m.WrapMessage().value();
  stream.insert(stream.end(), bytes.begin(), bytes.end());
}

NetMessageData Message(NetMessageType type, FrameEncodeType enc, int w, int h, uint64_t time, Bytes payload) {
  NetMessageData m(type, enc, w, h, time);
  m.SetData(std::move(payload));
  return m;
}

// The payload is the characters alone, without a terminating zero.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A colour gradient, so that the encoder gets more than a flat picture. The red value wraps at the
// right of a 16-wide image: 20 * 15 = 300 is stored as 44.
Bytes Jpeg(int w, int h) {
  Texture2D tex(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) tex.SetPixel32(x, y, Color32(static_cast<uint8_t>(20 * x), static_cast<uint8_t>(30 * y), 90, 255));
  return ImageCodec::EncodeToJPG(tex);
}

// A payload of n values whose bytes rise by one every four: 0 0 0 0 1 1 1 1 and so on, back to 0
// after 1024 bytes. The 16 x 8 table with 12 bytes per value has 1536, so it does wrap.
Bytes Ramp(std::size_t n, int bytesPerValue) {
  Bytes b(n * bytesPerValue);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i / 4);
  return b;
}

// Writes six files, seed0 to seed5: three chunk values, first with plain messages and then with
// compressed ones.
void MessageSeeds(const std::string& dir) {
  int n = 0;
  for (bool compress : {false, true}) {
    for (int chunk : {1, 7, 63}) {
      // One byte goes ahead of the messages: 0, 6 or 62 for the three chunk values.
      Bytes stream{static_cast<uint8_t>(chunk - 1)};
      NetMessageData depth(NetMessageType::Depth, FrameEncodeType::Raw, 8, 4, 42);
      std::vector<uint16_t> values(32);
      // Depth runs from 1000 to 1007 in groups of four equal pixels, so each 8-wide row holds two
      // values.
      for (int i = 0; i < 32; ++i) values[i] = static_cast<uint16_t>(1000 + i / 4);
      depth.SetData(values.data(), values.size());
      Append(stream, depth, compress);
      Append(stream, Message(NetMessageType::Control, FrameEncodeType::Raw, 0, 0, 1, {3}), compress);
      Append(stream, Message(NetMessageType::BodyData, FrameEncodeType::K4b, 0, 0, 2, Text("k4b\t1\t0\t32\t-1\t-1\t1")),
             compress);
      Write(dir + "/seed" + std::to_string(n++), stream);
    }
  }
}

// Writes six files, one for each pair of option byte and compression. The description and the
// messages share the same size constants, so payload lengths agree with the announced image sizes;
// a new stream has to keep to them too.
void SensorSeeds(const std::string& dir) {
  constexpr int dw = 8, dh = 4, cw = 16, ch = 8;
  KinectInterop::NetSensorData d;
  d.sensorType = KinectInterop::DepthSensorPlatform::DummyK4A;
  d.sensorId = "seed";
  d.depthImageWidth = dw;
  d.depthImageHeight = dh;
  d.colorImageWidth = cw;
  d.colorImageHeight = ch;
  KinectInterop::BodyData body(KinectInterop::kJointCount);
  body.liTrackingID = 7;
  body.bIsTracked = true;
  float relTime = 0;
  // Built once, as the body text is the same in all six files.
  const std::string bodyText =
      KinectInterop::GetBodyFrameAsCsv({body}, 1, 100, Vector3(-1, -1, 1), relTime, '\t');
  KinectInterop::NetPoseData pose;
  pose.sensorPosition = Vector3(0.1f, 1.0f, 0.0f);
  pose.sensorRotation = Vector3(5, 0, 0);
  pose.sensorPoseTime = 100;
  int n = 0;
  for (uint8_t options : {0, 3, 4}) {
    for (bool compress : {false, true}) {
      Bytes stream{options};
      using T = NetMessageType;
      using E = FrameEncodeType;
      // The description and the two tables go ahead of the frames, with times 1 to 3. The frames
      // and the pose all carry time 100, so they form one moment.
      Append(stream, Message(T::Control, E::SensorDataJson, 0, 0, 1, Text(nlohmann::json(d).dump())), compress);
      Append(stream, Message(T::Control, E::DSTraw, dw, dh, 2, Ramp(dw * dh, 12)), compress);
      Append(stream, Message(T::Control, E::CSTraw, cw, ch, 3, Ramp(cw * ch, 12)), compress);
      // JPEG data is already compressed, so it is sent plain in both variants, as are the body
      // text and the pose. The compressed files therefore mix both kinds of message.
      Append(stream, Message(T::Color, E::Jpeg, cw, ch, 100, Jpeg(cw, ch)), false);
      Append(stream, Message(T::Depth, E::Raw, dw, dh, 100, Ramp(dw * dh, 2)), compress);
      Append(stream, Message(T::Infrared, E::Jpeg, dw, dh, 100, Jpeg(dw, dh)), false);
      Append(stream, Message(T::BodyData, E::K4b, dw, dh, 100, Text(bodyText)), false);
      Append(stream, Message(T::BodyIndex, E::Raw, dw, dh, 100, Ramp(dw * dh, 1)), compress);
      Append(stream, Message(T::Pose, E::Json, 0, 0, 100, Text(nlohmann::json(pose).dump())), false);
      Append(stream, Message(T::Depth2Color, E::Jpeg, dw, dh, 100, Jpeg(dw, dh)), false);
      Append(stream, Message(T::Color2Depth, E::Raw, cw, ch, 100, Ramp(cw * ch, 2)), compress);
      Append(stream, Message(T::Color2BodyIndex, E::Raw, cw, ch, 100, Ramp(cw * ch, 1)), compress);
      Write(dir + "/seed" + std::to_string(n++), stream);
    }
  }
}

}  // namespace

// The second folder is optional; without it only the framing seeds are written. A wrong argument
// count exits with 2.
int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) return 2;
  MessageSeeds(argv[1]);
  if (argc == 3) SensorSeeds(argv[2]);
  return 0;
}
