#pragma once
// The camera family's recordings: frames and stream descriptions as the messages and topics of
// the recording layout ("/device_0/sensor_<s>/<Stream>_<index>/..."), read with the bounded
// container reader of BagFile.h. Playback is a ContextBackend of one device (the recorded one);
// recording wraps another backend and writes what its pipelines deliver.
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/realsense/RsPipeline.h"

namespace orvane {
class MappedFile;
}

namespace orvane::rs::bag {

// A recording read: its device, its streams and its frames in file order.
class Recording {
 public:
  // Reads the file through once (every message checked); null with `error` (naming the path and
  // the byte offset) when it is not a recording this reader takes.
  static std::unique_ptr<Recording> Open(const std::string& path, std::string& error);
  static std::unique_ptr<Recording> FromBytes(std::vector<uint8_t> bytes, std::string& error);
  ~Recording();

  const DeviceInfo& Device() const { return device_; }
  const std::vector<ProfilePtr>& Profiles() const { return profiles_; }
  std::size_t FrameCount() const { return frames_; }
  // The next frame; null at the end (or a fault, with `error`).
  FramePtr NextFrame(std::string& error);
  void Rewind();

 private:
  Recording() = default;
  bool Scan(std::string& error);
  std::shared_ptr<const MappedFile> file_;
  std::vector<uint8_t> owned_;
  std::span<const uint8_t> bytes_;
  struct State;
  std::unique_ptr<State> state_;
  DeviceInfo device_;
  std::vector<ProfilePtr> profiles_;
  std::size_t frames_ = 0;
};

// The recording as a one-device backend; `realTime`: frames come at their recorded pace (else
// one frame set per poll).
bool MakePlaybackContext(const std::string& path, bool realTime, bool repeat, std::shared_ptr<ContextBackend>& out,
                         std::string& error);

// Records what the pipelines of `inner` deliver into `path` (written to a side file and renamed
// when the pipeline stops). `outcome` receives the first failure.
struct RecordingOutcome {
  std::string error;
};
std::shared_ptr<ContextBackend> MakeRecordingContext(std::shared_ptr<ContextBackend> inner, const std::string& path,
                                                     std::shared_ptr<RecordingOutcome> outcome);

// One recording in memory of the given profiles and frame sets (tests, seeds).
std::vector<uint8_t> WriteRecording(const DeviceInfo& device, const std::vector<ProfilePtr>& profiles,
                                    const std::vector<FrameSet>& sets);

}  // namespace orvane::rs::bag
