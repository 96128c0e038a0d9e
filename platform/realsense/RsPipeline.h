#pragma once
// Devices, pipeline, configuration, frame sets and stream profiles of the D-series (colour,
// depth, infrared) and T-series (pose) cameras, behind one backend chosen at run time
// (SetContextBackend): the simulated room, a recording or the run-time loaded library.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/realsense/RsTypes.h"

namespace orvane::rs {

struct DeviceInfo {
  std::string name;    // "Intel RealSense D435", "Intel RealSense T265", ...
  std::string serial;
  std::string productLine;  // "D400", "T200"
};

// One stream of a started pipeline. Extrinsics of all profiles of a device share one reference
// frame (toReference), so ExtrinsicsBetween gives any pair.
struct StreamProfile {
  Stream stream = Stream::Any;
  Format format = Format::Any;
  int index = 0;
  int uniqueId = 0;
  int fps = 0;
  Intrinsics intrinsics;  // video streams; model None with zero size for a pose stream
  Extrinsics toReference;
};
using ProfilePtr = std::shared_ptr<const StreamProfile>;

Extrinsics ExtrinsicsBetween(const StreamProfile& from, const StreamProfile& to);

struct Frame {
  ProfilePtr profile;
  double timestampMs = 0.0;
  uint64_t frameNumber = 0;
  // Video frames: width x height pixels, `stride` bytes a row.
  int width = 0, height = 0, stride = 0, bytesPerPixel = 0;
  std::vector<uint8_t> data;
  float depthUnits = 0.0f;  // metres per Z16 unit; 0 for other frames
  Pose pose;                // pose frames
  bool IsPose() const { return profile && profile->stream == Stream::Pose; }
};
using FramePtr = std::shared_ptr<const Frame>;

struct FrameSet {
  std::vector<FramePtr> frames;
  double timestampMs = 0.0;  // of the first frame
  FramePtr First(Stream stream, int index = -1) const;
  FramePtr Color() const { return First(Stream::Color); }
  FramePtr Depth() const { return First(Stream::Depth); }
  FramePtr Infrared() const { return First(Stream::Infrared, 1); }
  FramePtr PoseFrame() const { return First(Stream::Pose); }
};

struct StreamRequest {
  Stream stream = Stream::Any;
  int index = -1;  // -1: any
  int width = 0, height = 0;  // 0: any
  Format format = Format::Any;
  int fps = 0;  // 0: any
};

struct Config {
  std::string serial;  // empty: any device
  std::string playbackFile;
  bool repeatPlayback = true;
  std::vector<StreamRequest> streams;
  void EnableDevice(const std::string& s) { serial = s; }
  void EnableDeviceFromFile(const std::string& path, bool repeat) { playbackFile = path, repeatPlayback = repeat; }
  void EnableStream(Stream s, int index, int w, int h, Format f, int fps) { streams.push_back({s, index, w, h, f, fps}); }
};

// The profile of a started pipeline.
struct PipelineProfile {
  DeviceInfo device;
  std::vector<ProfilePtr> streams;
  bool fromFile = false;
  ProfilePtr Find(Stream stream, int index = -1) const;
};

class Pipeline {
 public:
  virtual ~Pipeline() = default;
  // False with `error` when the request cannot be met.
  virtual bool Start(const Config& config, PipelineProfile& active, std::string& error) = 0;
  // Never blocks: true with a frame set when one is ready.
  virtual bool PollForFrames(FrameSet& out) = 0;
  virtual void Stop() = 0;
};

class ContextBackend {
 public:
  virtual ~ContextBackend() = default;
  virtual std::string Name() const = 0;
  virtual std::vector<DeviceInfo> QueryDevices() = 0;
  virtual std::unique_ptr<Pipeline> CreatePipeline() = 0;
  // Whether its device is a recording: its pipelines give the asked-for streams it has, at its
  // sizes, and fail only when it has none of them.
  virtual bool PlaysRecordings() const { return false; }
};

// A backend without devices (the default).
class NoContextBackend final : public ContextBackend {
 public:
  std::string Name() const override { return "none"; }
  std::vector<DeviceInfo> QueryDevices() override { return {}; }
  std::unique_ptr<Pipeline> CreatePipeline() override;
};

// The current backend (shared: pipelines made from it keep it alive).
std::shared_ptr<ContextBackend> GetContextBackend();
void SetContextBackend(std::shared_ptr<ContextBackend> backend);

}  // namespace orvane::rs
