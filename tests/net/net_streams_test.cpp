// The stream server and the network sensor together on loopback: frames set in the served
// record arrive in the network sensor's record.
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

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
  // The source may be a RenderTexture, so its pixels are first copied into a Texture2D of the same
  // size, and that copy is what gets encoded.
  Texture2D argb(source.Width(), source.Height(), TextureFormat::ARGB32);
  argb.CopyFrom(source);
  // The 1 by 1 size is only a start. LoadImage gives the texture the size of the decoded image;
  // otherwise MaxChannelDifference would see two sizes and return 256.
  Texture2D decoded(1, 1, TextureFormat::RGB24);
  EXPECT_TRUE(ImageCodec::LoadImage(decoded, ImageCodec::EncodeToJPG(argb)));
  return decoded;
}

TEST_F(NetStreamTest, RenderedInfraredImageArrivesAndHostileFramesAreIgnored) {
  StartServer();
  OpenClient(FrameSource::TypeDepth | FrameSource::TypeInfrared);
  // Connections are accepted in the background. An Update before the server counts this client
  // would have nobody to send the frame to.
  ASSERT_TRUE(WaitUntil([&] { return Clients("InfraredServer") == 1; }));

  constexpr int w = ServedSensor::kDepthW, h = ServedSensor::kDepthH;
  servedData->infraredImageTexture = std::make_unique<RenderTexture>(w, h);
  testing::FillRamp(*servedData->infraredImageTexture, /*grey=*/true);
  servedData->lastInfraredImageTime = 1234;
  // Update is called directly, so the test decides when the server looks at its record for new
  // frames.
  server->Update();
  ASSERT_TRUE(WaitUntil([&] { return client->ReceivedCount(NetMessageType::Infrared) == 1; }));
  EXPECT_EQ(clientData->infraredImageTexture, nullptr);  // made on the frame tick
  TickClient();
  ASSERT_NE(clientData->infraredImageTexture, nullptr);
  const Texture& got = *clientData->infraredImageTexture;
  EXPECT_EQ(clientData->lastInfraredImageTime, 1234u);
  // The two checks separate the losses. Zero difference from a local JPEG round trip shows that
  // the stream adds none of its own, and the bound of 4 limits what the codec itself does to the
  // ramp.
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
  // A valid 9 by 4 JPEG, while the record holds 8 by 4 images.
  const auto wrongJpeg = ImageCodec::EncodeToJPG(other);
  struct Case {
    const char* what;
    FrameEncodeType enc;
    int w, h;
    std::vector<uint8_t> payload;
  };
  // The first case has a header and a JPEG that agree on 9 by 4, so only the record's size speaks
  // against it. The raw payload has 8 * 4 * 2 = 64 bytes, two per pixel, so its encoding is what
  // rules it out.
  const Case cases[] = {
      {"not the described size", FrameEncodeType::Jpeg, w + 1, h, wrongJpeg},
      {"not a JPEG frame", FrameEncodeType::Raw, w, h, std::vector<uint8_t>(w * h * 2, 7)},
      {"no payload", FrameEncodeType::Jpeg, w, h, {}},
      {"JPEG of another size", FrameEncodeType::Jpeg, w, h, wrongJpeg},
      {"not an image", FrameEncodeType::Jpeg, w, h, std::vector<uint8_t>(64, 0xff)},
  };
  uint64_t time = 2000;
  for (const Case& c : cases) {
    // The times run from 2001 to 2005, all later than 1234, so no case can be turned away merely
    // for being old.
    ReceivedMessageEventArgs args{NetMessageData(NetMessageType::Infrared, c.enc, c.w, c.h, ++time)};
    args.message.SetData(c.payload);
    // The message is handed over directly instead of through a socket, so there is nothing to wait
    // for before the tick.
    client->HandleMessage(NetMessageType::Infrared, args);
    TickClient();
    EXPECT_EQ(clientData->lastInfraredImageTime, 1234u) << c.what;
    EXPECT_EQ(clientData->infraredImageTexture->Width(), w) << c.what;
  }
}

TEST_F(NetStreamTest, TransformedFramesFollowThePassesThatWantThem) {
  StartServer();
  OpenClient(FrameSource::TypeColor | FrameSource::TypeDepth);
  SensorData& sd = *clientData;
  // Wanting the frames makes the passes, which connect their streams; the server then turns
  // the frames on in its sensor.
  client->EnableDepthCameraColorFrame(&sd, true);
  client->EnableColorCameraDepthFrame(&sd, true);
  client->EnableColorCameraBodyIndexFrame(&sd, true);
  // Holds when all three transformed streams have n clients. It is used with 1 after the passes
  // are made and with 0 after they are closed.
  const auto transformedClients = [&](int n) {
    return WaitUntil(
        [&] { return Clients("TColorServer") == n && Clients("TDepthServer") == n && Clients("TBodyIndex") == n; });
  };
  client->UpdateTransformedFrameTextures(&sd, nullptr);
  ASSERT_TRUE(transformedClients(1));
  server->Update();
  // This local name hides the fixture's member of the same name: here it is the server's record,
  // not the sensor component.
  SensorData& served = *servedData;
  ASSERT_NE(served.depthCamColorImageTexture, nullptr);
  // The depth and body index images seen from the colour camera have the colour size, 16 * 8 = 128
  // values, not the 8 * 4 of the depth image.
  ASSERT_EQ(served.colorCamDepthImage.size(), std::size_t{ServedSensor::kColorW * ServedSensor::kColorH});
  ASSERT_EQ(served.colorCamBodyIndexImage.size(), served.colorCamDepthImage.size());

  testing::FillRamp(*served.depthCamColorImageTexture);
  served.lastDepthCamColorFrameTime = 500;
  for (std::size_t i = 0; i < served.colorCamDepthImage.size(); ++i) {
    // The last value is 700 + 37 * 127 = 5399, so nothing wraps at 16 bits.
    served.colorCamDepthImage[i] = static_cast<uint16_t>(700 + 37 * i);  // both bytes vary
    // Mixes 255, the value the fixture fills an empty body index image with, with the indices 0 to
    // 2: the first six values are 255, 1, 2, 0, 1, 255.
    served.colorCamBodyIndexImage[i] = i % 5 == 0 ? 255 : static_cast<uint8_t>(i % 3);
  }
  // Each frame gets its own time, 500, 510 or 520, so a mix-up between the streams would show in
  // the checks.
  served.lastColorCamDepthFrameTime = 510;
  served.lastColorCamBodyIndexFrameTime = 520;
  server->Update();
  // The three streams have separate connections and may deliver in any order, so the tick waits
  // until each has brought its frame.
  ASSERT_TRUE(WaitUntil([&] {
    return client->ReceivedCount(NetMessageType::Depth2Color) == 1 && client->ReceivedCount(NetMessageType::Color2Depth) == 1 &&
           client->ReceivedCount(NetMessageType::Color2BodyIndex) == 1;
  }));
  TickClient();
  client->UpdateTransformedFrameTextures(&sd, nullptr);
  // Depth and body index must arrive bit for bit; only the colour image goes through JPEG.
  EXPECT_EQ(sd.colorCamDepthImage, served.colorCamDepthImage);
  EXPECT_EQ(sd.lastColorCamDepthFrameTime, 510u);
  EXPECT_EQ(sd.colorCamBodyIndexImage, served.colorCamBodyIndexImage);
  EXPECT_EQ(sd.lastColorCamBodyIndexFrameTime, 520u);
  ASSERT_NE(sd.depthCamColorImageTexture, nullptr);
  EXPECT_EQ(sd.lastDepthCamColorFrameTime, 500u);
  EXPECT_EQ(testing::MaxChannelDifference(*sd.depthCamColorImageTexture, ThroughJpeg(*served.depthCamColorImageTexture)), 0);

  // Unwanted again: the passes close their streams and the server turns the frames off.
  client->EnableDepthCameraColorFrame(&sd, false);
  client->EnableColorCameraDepthFrame(&sd, false);
  client->EnableColorCameraBodyIndexFrame(&sd, false);
  client->UpdateTransformedFrameTextures(&sd, nullptr);
  // The server has to see the clients gone before its Update, since that is when it drops the
  // images from its record.
  ASSERT_TRUE(transformedClients(0));
  server->Update();
  EXPECT_EQ(served.depthCamColorImageTexture, nullptr);
  EXPECT_TRUE(served.colorCamDepthImage.empty());
  EXPECT_TRUE(served.colorCamBodyIndexImage.empty());
}

// A space table is made and compressed once, on the first request; later requests get the same
// message again (a flood of requests does not rebuild it each time).
TEST_F(NetStreamTest, ControlRepliesAreMadeOnceAndSentAgain) {
  StartServer();
  auto log = std::make_shared<NetLog>();
  TcpNetClient control(log, std::make_shared<NetDecompressor>());
  std::mutex lock;
  std::vector<NetMessageData> tables;
  // The handler runs outside the test's thread, hence the lock. Messages of other encodings are
  // passed over, so count() is the number of tables only.
  control.SetReceivedMessageHandler([&](NetConnData&, ReceivedMessageEventArgs& a) {
    if (a.message.encType != FrameEncodeType::DSTraw) return;
    std::lock_guard g(lock);
    tables.push_back(a.message);
  });
  control.ConnectToServer("127.0.0.1", server->baseListenPort, "control", nullptr);
  ASSERT_TRUE(WaitUntil([&] { return control.IsActive(); }));
  const auto count = [&] {
    std::lock_guard g(lock);
    return tables.size();
  };
  // The second request goes out only after the first reply has come, so it meets a table that is
  // already made.
  for (std::size_t n = 1; n <= 2; ++n) {
    auto ask = std::make_shared<NetMessageData>(NetMessageType::Control, FrameEncodeType::Raw, 0, 0, 1);
    ask->SetData(std::vector<uint8_t>{static_cast<uint8_t>(ControlMessageType::GetDST)});
    control.SendMessageToAllConnections(ask);
    ASSERT_TRUE(WaitUntil([&] { return count() == n; }));
  }
  EXPECT_EQ(tables[0].timestamp, tables[1].timestamp);
  EXPECT_EQ(tables[0].frameData, tables[1].frameData);
  // Twelve bytes for each depth pixel: 8 * 4 * 12 = 384.
  EXPECT_EQ(tables[0].frameData->size(), std::size_t{ServedSensor::kDepthW * ServedSensor::kDepthH * 12});
  // The handler refers to lock and tables, which are declared after the client and so destroyed
  // before it. Closing here ends the traffic while both still exist.
  control.Close();
}

TEST_F(NetStreamTest, ServedPoseBecomesTheSensorPose) {
  StartServer();
  OpenClient(FrameSource::TypeDepth | FrameSource::TypePose);
  ASSERT_TRUE(WaitUntil([&] { return Clients("PoseServer") == 1; }));
  NetPoseData pose;
  pose.sensorPosition = Vector3(0.5f, 1.25f, -0.75f);
  pose.sensorRotation = Vector3(10.0f, 30.0f, 0.0f);
  pose.sensorPoseTime = 3000;
  // Puts the pose into the served record, where the next Update finds it.
  served->SetSensorNetPoseData(&pose, servedData, nullptr);
  server->Update();
  ASSERT_TRUE(WaitUntil([&] { return client->ReceivedCount(NetMessageType::Pose) == 1; }));
  TickClient();
  EXPECT_EQ(clientData->lastSensorPoseFrameTime, 3000u);
  const Vector3 p = clientData->sensorPosePosition, e = clientData->sensorPoseRotation.EulerAngles();
  EXPECT_NEAR(p.x, 0.5f, 1e-5f);
  EXPECT_NEAR(p.y, 1.25f, 1e-5f);
  EXPECT_NEAR(p.z, -0.75f, 1e-5f);
  EXPECT_NEAR(e.x, 10.0f, 1e-3f);
  EXPECT_NEAR(e.y, 30.0f, 1e-3f);
  // An angle just under a full turn also counts as zero: remainder turns 359.9999 into -0.0001.
  EXPECT_NEAR(std::remainder(e.z, 360.0f), 0.0f, 1e-3f);

  // A change below the printed precision is not sent.
  pose.sensorPosition.x += 0.001f;
  // The time moves on to 3100 while x only goes from 0.5 to 0.501, so a later time alone must not
  // cause a message.
  pose.sensorPoseTime = 3100;
  served->SetSensorNetPoseData(&pose, servedData, nullptr);
  server->Update();
  EXPECT_EQ(Sent("PoseServer"), 1u);
}

}  // namespace
}  // namespace orvane
