// Seeds for the second camera family's recording reader: a tiny depth and colour recording and
// a pose recording, written by our writer.
#include <cstdio>
#include <memory>
#include <string>

#include "platform/realsense/bag/RsBag.h"

using namespace orvane::rs;

namespace {

// The 4 by 3 size in the intrinsics must match the width and height that Image gives its frames.
ProfilePtr Video(Stream s, Format f, int index) {
  auto p = std::make_shared<StreamProfile>();
  p->stream = s, p->format = f, p->index = index, p->fps = 30;
  p->intrinsics = {4, 3, 1.5f, 1.0f, 4.0f, 4.0f, Distortion::BrownConrady, {}};
  return p;
}

// One frame of the profile with rows packed without padding: the stride is 4 pixels times bpp, so
// depth at 2 bytes has 8 bytes a row and 24 in all, colour 12 and 36.
FramePtr Image(const ProfilePtr& p, int bpp, double ms) {
  auto f = std::make_shared<Frame>();
  f->profile = p, f->width = 4, f->height = 3, f->bytesPerPixel = bpp, f->stride = 4 * bpp, f->timestampMs = ms;
  f->data.assign(static_cast<size_t>(f->stride) * 3, 0x41);
  if (p->stream == Stream::Depth) f->depthUnits = 0.001f;
  return f;
}

// Replaces an existing file; when the path cannot be opened nothing is written.
void Save(const std::string& path, const std::vector<uint8_t>& bytes) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string dir = argv[1];
  const auto depth = Video(Stream::Depth, Format::Z16, 0), color = Video(Stream::Color, Format::Rgb8, 0),
             ir = Video(Stream::Infrared, Format::Y8, 1);
  std::vector<FrameSet> sets;
  // Two sets 33 ms apart: depth and infrared at 100 and 133, colour 1 ms later in each.
  for (int i = 0; i < 2; ++i)
    sets.push_back({{Image(depth, 2, 100.0 + 33 * i), Image(color, 3, 101.0 + 33 * i), Image(ir, 1, 100.0 + 33 * i)}, 100.0});
  Save(dir + "/camera.bag", bag::WriteRecording({"Intel RealSense D435", "1", "D400"}, {depth, color, ir}, sets));
  auto pose = std::make_shared<StreamProfile>();
  pose->stream = Stream::Pose, pose->format = Format::SixDof, pose->fps = 200;
  auto p = std::make_shared<Frame>();
  p->profile = pose, p->timestampMs = 5.0, p->pose.translation = {1, 2, 3}, p->pose.trackerConfidence = 3;
  // The braces nest a list of one set, which holds one frame and that frame's own time, 5.0.
  Save(dir + "/pose.bag", bag::WriteRecording({"Intel RealSense T265", "2", "T200"}, {pose}, {{{p}, 5.0}}));
  return 0;
}
