/*
 * Gives client tests a loopback HTTP server, a known session and small sample movies. SetUp writes
 * the session into the static AppData and captures the log; TearDown restores the previous sink
 * and the default base address, so neither leaks into the next test. A derived fixture adds its
 * routes to srv and then calls Start, which sets the endpoints' address once the server runs.
 * Route handlers call Record and the test reads a copy through Seen, both under one mutex.
 */
#pragma once
// A loopback server standing in for the booth's web server, the session reset around each test
// and small movies.
#include "app/movies/BodyAndImageMovie.h"
#include "app/server/AppData.h"
#include "app/server/LinksData.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "http/LoopbackServer.h"
#include "platform/image/ImageCodec.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace orvane::testing {

struct SeenRequest {
  std::string method, path, authorization, accept;
};

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppData::loggedIn = false;
    AppData::loginToken = "booth-token-0123456789";
    AppData::pcEventId = 1;
    AppData::sessionUsername = AppData::sessionPhonenumber = AppData::sessionEmail = "";
    previousSink_ = Log::SetSink(&log);
  }
  void TearDown() override {
    Log::SetSink(previousSink_);
    LinksData::SetBaseAddress(LinksData::kDefaultBaseAddress);
  }

  // Starts the server and points the endpoints at it.
  void Start() {
    srv.Start();
    LinksData::SetBaseAddress(srv.Base() + "/");
  }

  void Record(const httplib::Request& req) {
    std::lock_guard lock(mutex_);
    seen_.push_back({req.method, req.path, req.get_header_value("Authorization"), req.get_header_value("Accept")});
  }
  std::vector<SeenRequest> Seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

  // Steps the engine until the task is done, so the caller's locals used by the task stay alive
  // meanwhile.
  bool Run(const TaskHandle& task) { return StepUntil(engine, [&] { return task.IsDone(); }); }

  Engine engine;
  LoopbackServer srv;
  CaptureLogSink log;

 private:
  LogSink* previousSink_ = nullptr;
  std::mutex mutex_;
  std::vector<SeenRequest> seen_;
};

inline std::vector<uint8_t> SmallJpeg(uint8_t shade, int width = 64, int height = 36) {
  Texture2D image(width, height, TextureFormat::RGBA32);
  for (int y = 0; y < height; ++y) {
    // At the default width x * 4 reaches 63 * 4 = 252 and still fits a byte.
    for (int x = 0; x < width; ++x) image.SetPixel32(x, y, Color32{shade, static_cast<uint8_t>(x * 4), 0, 255});
  }
  return ImageCodec::EncodeToJPG(image, 80);
}

// A movie of `frames` frames with decodable images and `padding` extra bytes in each body line.
inline BodyAndImageMovie SampleMovie(int frames, std::size_t padding = 0) {
  BodyAndImageMovie movie;
  for (int i = 0; i < frames; ++i) {
    BodyAndImageFrame f;
    f.timeStamp = 0.1f * static_cast<float>(i);
    // The shade is 40 times the index, so frames 0 to 6 differ; 280 for frame 7 wraps to 24.
    f.colorFrameData = SmallJpeg(static_cast<uint8_t>(40 * i));
    f.bodyFrameData = "kb;" + std::to_string(i) + ";" + std::string(padding, 'p');
    f.rootPosition = {0.0f, 1.0f, 2.0f + static_cast<float>(i)};
    movie.AddFrame(std::move(f));
  }
  return movie;
}

}  // namespace orvane::testing
