// Arbitrary message streams through the network sensor's receive handlers and frame tick, as
// its connection threads would deliver them, without sockets. Input: one byte of options
// (bit 0: depth-color sync, bit 1: body-depth sync, bit 2: play mode), then wire messages.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "kinect/KinectInterop.h"
#include "kinect/net/NetConnData.h"
#include "kinect/net/NetClientInterface.h"

namespace {

using namespace orvane;

// Transformed frames are asked for only while the colour image stays small (their buffers are
// colour-sized).
constexpr int kMaxTransformedColorPixels = 1 << 16;

// Hostile messages log a line each: dropped.
class QuietSink : public LogSink {
 public:
  void Write(LogLevel, std::string_view) override {}
};

Engine& TheEngine() {
  static Engine* engine = [] {
    static QuietSink quiet;
    Log::SetSink(&quiet);
    auto* e = new Engine();
    e->MakeCurrent();
    return e;
  }();
  return *engine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const uint8_t options = data[0];
  ++data;
  --size;
  Engine& engine = TheEngine();
  SceneObject* object = engine.CreateObject("Net");
  auto* sensor = object->AddComponent<NetClientInterface>();
  sensor->connectToServer = false;
  sensor->autoServerDiscovery = false;
  auto record = sensor->OpenSensor(nullptr, KinectInterop::FrameSource::TypeAll, (options & 1) != 0, (options & 2) != 0);
  const bool playMode = (options & 4) != 0;
  bool transformed = false;
  auto decompressor = std::make_shared<NetDecompressor>();
  decompressor->maxLength = 1 << 22;
  NetMessageFramer framer(1 << 20);
  framer.Feed(
      data, size,
      [&](const uint8_t* bytes, std::size_t n) {
        // Handed over whether or not the unwrapping accepted it: the handlers keep their own bounds.
        ReceivedMessageEventArgs args;
        args.message.SetDecompressor(decompressor);
        (void)args.message.UnwrapMessage(bytes, n);
        sensor->HandleMessage(args.message.msgType, args);
        sensor->PollSensorFrames(record.get());
        sensor->ProcessSensorDataInThread(record.get());
        sensor->UpdateSensorData(record.get(), nullptr, playMode);
        KinectInterop::SensorData& sd = *record;
        if (!transformed && sd.depthImageWidth > 0 && sd.colorImageWidth > 0 &&
            static_cast<int64_t>(sd.colorImageWidth) * sd.colorImageHeight <= kMaxTransformedColorPixels) {
          transformed = true;
          sensor->EnableDepthCameraColorFrame(&sd, true);
          sensor->EnableColorCameraDepthFrame(&sd, true);
          sensor->EnableColorCameraBodyIndexFrame(&sd, true);
        }
        if (transformed) sensor->UpdateTransformedFrameTextures(&sd, nullptr);
      },
      nullptr);
  sensor->CloseSensor(record.get());
  record.reset();
  engine.Destroy(object);
  engine.Step(0.0);
  return 0;
}
