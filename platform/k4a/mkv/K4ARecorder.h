#pragma once
// Writes recordings in the device's recording layout from captures, IMU samples and body
// frames of any backend: colour, depth and infrared tracks per the camera configuration, an
// IMU track, the calibration attachment and the tags the playback reader needs, and optionally
// a track of body frames. Items may arrive slightly out of order (IMU and cameras come from
// different threads); they are sorted within a short window before they are written.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/k4a/K4ACalibration.h"
#include "platform/k4a/K4AImage.h"
#include "platform/k4a/K4ATypes.h"
#include "platform/k4a/mkv/Ebml.h"
#include "platform/k4abt/TrueBodies.h"

namespace orvane::k4a::mkv {

struct RecorderSettings {
  bool imuTrack = false;
  bool bodyTrack = false;
  std::string serialNumber;  // written when not empty
  // Items older than the newest one by more than this are written out.
  uint64_t reorderWindowUsec = 200000;
};

class K4ARecorder {
 public:
  // Null with `error` set when the configuration is not supported or the file cannot be made.
  static std::unique_ptr<K4ARecorder> Create(const std::string& path, const DeviceConfiguration& config,
                                             const Calibration& calibration, const RecorderSettings& settings,
                                             std::string& error);
  ~K4ARecorder();  // closes the file if Close was not called
  K4ARecorder(const K4ARecorder&) = delete;
  K4ARecorder& operator=(const K4ARecorder&) = delete;

  // False (nothing written) when an image does not match the configuration, the track is not
  // recorded, the item is older than what was already written, or writing failed.
  // With a body track, true bodies attached to the capture are written too, at the time of
  // its depth (else infrared, else colour) image.
  bool WriteCapture(const Capture& capture);
  bool WriteImuSample(const ImuSample& sample);
  bool WriteBodyFrame(uint64_t deviceTimestampUsec, const k4abt::TrueBodies& bodies);
  // Writes what is pending, the index and the header fields; false with `error` when any write
  // failed. Further writes fail.
  bool Close(std::string& error);

 private:
  struct Item {
    uint64_t timeUsec = 0;  // device time
    uint64_t track = 0;
    std::vector<uint8_t> data;
  };
  struct Cue {
    uint64_t timeTicks = 0, clusterPosition = 0;
  };

  K4ARecorder() = default;
  bool AddImage(const Image& image, uint64_t track, ImageFormat format, int width, int height, bool swap16,
                std::vector<Item>& out) const;
  bool Queue(std::vector<Item> items);
  void Flush(bool all);
  void WriteCluster(std::vector<Item>::iterator begin, std::vector<Item>::iterator end);
  void WriteHeaders();
  EbmlBuffer InfoElement() const;
  void Write(const void* data, size_t size);
  void WriteAt(uint64_t offset, const EbmlBuffer& buffer);
  uint64_t Tell() const { return position_; }

  std::FILE* file_ = nullptr;
  bool failed_ = false, closed_ = false, headersWritten_ = false;
  uint64_t position_ = 0;
  DeviceConfiguration config_;
  Calibration calibration_;
  RecorderSettings settings_;
  uint64_t colorTrack_ = 0, depthTrack_ = 0, irTrack_ = 0, imuTrack_ = 0, bodyTrack_ = 0;
  std::vector<uint64_t> trackUids_;  // by track number - 1
  uint64_t calibrationUid_ = 0;
  uint64_t segmentSizeOffset_ = 0, segmentDataOffset_ = 0, seekHeadOffset_ = 0, infoOffset_ = 0;
  uint64_t tracksOffset_ = 0, attachmentsOffset_ = 0, tagsOffset_ = 0;
  uint64_t startOffsetUsec_ = 0, newestUsec_ = 0, writtenUsec_ = 0, lastBlockTicks_ = 0;
  bool anyWritten_ = false;
  std::vector<Item> pending_;
  std::vector<Cue> cues_;
};

}  // namespace orvane::k4a::mkv
