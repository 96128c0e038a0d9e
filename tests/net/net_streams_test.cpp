// The stream server and the network sensor together on loopback: frames set in the served
// record arrive in the network sensor's record.
#include <gtest/gtest.h>

#include "engine/graphics/RenderTexture.h"
#include "net_stream_fixture.h"
#include "platform/image/ImageCodec.h"

namespace orvane {
namespace {

using namespace KinectInterop;
using testing::NetStreamTest;
using testing::ServedSensor;
using testing::WaitUntil;

// What a JPEG of `source` decodes to on the other side.
Texture2D ThroughJpeg(const Texture& source) {
  Texture2D argb(source.Width(), source.Height(), TextureFormat::ARGB32);
  argb.CopyFrom(source);
  Texture2D decoded(1, 1, TextureFormat::RGB24);
  EXPECT_TRUE(ImageCodec::LoadImage(decoded, ImageCodec::EncodeToJPG(argb)));
  return decoded;
}

TEST_F(NetStreamTest, RenderedInfraredImageArrivesAndHostileFramesAreIgnored) {
  StartServer();
  OpenClient(FrameSource::TypeDepth | FrameSource::TypeInfrared);
  ASSERT_TRUE(WaitUntil([&] { return Clients("InfraredServer") == 1; }));

  constexpr int w = ServedSensor::kDepthW, h = ServedSensor::kDepthH;
  servedData->infraredImageTexture = std::make_unique<RenderTexture>(w, h);
  testing::FillRamp(*servedData->infraredImageTexture, /*grey=*/true);
  servedData->lastInfraredImageTime = 1234;
  server->Update();
  ASSERT_TRUE(WaitUntil([&] { return client->ReceivedCount(NetMessageType::Infrared) == 1; }));
  EXPECT_EQ(clientData->infraredImageTexture, nullptr);  // made on the frame tick
  TickClient();
  ASSERT_NE(clientData->infraredImageTexture, nullptr);
  const Texture& got = *clientData->infraredImageTexture;
  EXPECT_EQ(clientData->lastInfraredImageTime, 1234u);
  EXPECT_EQ(testing::MaxChannelDifference(got, ThroughJpeg(*servedData->infraredImageTexture)), 0);
  EXPECT_LE(testing::MaxChannelDifference(got, *servedData->infraredImageTexture), 4);

  // A new raw infrared frame that was not rendered yet sends nothing.
  servedData->lastInfraredFrameTime = 1300;
  server->Update();
  EXPECT_EQ(Sent("InfraredServer"), 1u);

  // Frames of another size, another encoding, without a payload or whose JPEG is of another
  // size than its header says never reach the record.
  Texture2D other(w + 1, h);
  testing::FillRamp(other);
  const auto wrongJpeg = ImageCodec::EncodeToJPG(other);
  struct Case {
    const char* what;
    FrameEncodeType enc;
    int w, h;
    std::vector<uint8_t> payload;
  };
  const Case cases[] = {
      {"not the described size", FrameEncodeType::Jpeg, w + 1, h, wrongJpeg},
      {"not a JPEG frame", FrameEncodeType::Raw, w, h, std::vector<uint8_t>(w * h * 2, 7)},
      {"no payload", FrameEncodeType::Jpeg, w, h, {}},
      {"JPEG of another size", FrameEncodeType::Jpeg, w, h, wrongJpeg},
      {"not an image", FrameEncodeType::Jpeg, w, h, std::vector<uint8_t>(64, 0xff)},
  };
  uint64_t time = 2000;
  for (const Case& c : cases) {
    ReceivedMessageEventArgs args{NetMessageData(NetMessageType::Infrared, c.enc, c.w, c.h, ++time)};
    args.message.SetData(c.payload);
    client->HandleMessage(NetMessageType::Infrared, args);
    TickClient();
    EXPECT_EQ(clientData->lastInfraredImageTime, 1234u) << c.what;
    EXPECT_EQ(clientData->infraredImageTexture->Width(), w) << c.what;
  }
}

}  // namespace
}  // namespace orvane
