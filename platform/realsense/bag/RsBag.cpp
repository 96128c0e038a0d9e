/*
 * Turns device, stream and frame descriptions into bag messages and back. Encoder writes the
 * descriptions first and then the frames through a Writer. Recording goes through a bag twice:
 * Scan checks it and collects the profiles, then NextFrame decodes frame by frame from the
 * position held in State. PlaybackPipeline groups those frames into sets, at the recorded pace if
 * asked, while RecordingPipeline passes on another pipeline's frames and writes them to a file on
 * the way. Scan has to succeed before NextFrame is used, and a recorded file gets its final name
 * only in RecordingPipeline::Finish.
 */
#include "platform/realsense/bag/RsBag.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "engine/MappedFile.h"
#include "platform/realsense/bag/BagFile.h"

namespace orvane::rs::bag {
namespace {

constexpr int kMaxImageSide = 16384;
constexpr uint32_t kMaxCoefficients = 16;
constexpr const char* kAnyMd5 = "*";

// The four named streams are the ones that can be recorded. For others the result is nullptr,
// which Encoder tests before it builds a topic.
const char* StreamName(Stream s) {
  switch (s) {
    case Stream::Depth: return "Depth";
    case Stream::Color: return "Color";
    case Stream::Infrared: return "Infrared";
    case Stream::Pose: return "Pose";
    default: return nullptr;
  }
}

// Ties a pixel format to its name in a bag. bpp is bytes per pixel; 0 marks the pose entry, which
// Encoder::Frame and ReadImage take to mean "not an image".
struct Encoding {
  Format format;
  const char* name;
  int bpp;
};
constexpr Encoding kEncodings[] = {{Format::Z16, "mono16", 2}, {Format::Y8, "8UC1", 1},  {Format::Y16, "16UC1", 2},
                                   {Format::Rgb8, "rgb8", 3},  {Format::Bgr8, "bgr8", 3}, {Format::Rgba8, "rgba8", 4},
                                   {Format::Bgra8, "bgra8", 4}, {Format::SixDof, "6DOF", 0}};
const Encoding* EncodingOf(Format f) {
  for (const Encoding& e : kEncodings)
    if (e.format == f) return &e;
  return nullptr;
}
// A name that is not known gives nullptr. The alias below refers to entry 1 of kEncodings, the Y8
// one, so the order of that table matters.
const Encoding* EncodingNamed(const std::string& name) {
  for (const Encoding& e : kEncodings)
    if (name == e.name) return &e;
  if (name == "mono8") return &kEncodings[1];  // RAW8 reads as 8-bit grey
  return nullptr;
}

// Used in both directions: Encoder::Begin looks up the name and ReadDescription the model. Names
// are compared whole, including case.
constexpr std::pair<Distortion, const char*> kModels[] = {
    {Distortion::None, "None"},
    {Distortion::ModifiedBrownConrady, "Modified Brown Conrady"},
    {Distortion::InverseBrownConrady, "Inverse Brown Conrady"},
    {Distortion::FTheta, "F-Theta"},
    {Distortion::BrownConrady, "Brown Conrady"},
    {Distortion::KannalaBrandt4, "Kannala Brandt4"}};

// ROS 1 serialization.
struct Out {
  std::vector<uint8_t> b;
  void U8(uint8_t v) { b.push_back(v); }
  void U32(uint32_t v) { PutU32(b, v); }
  void F32(float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    U32(u);
  }
  void F64(double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    PutU64(b, u);
  }
  void Str(const std::string& s) {
    U32(static_cast<uint32_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
  }
  // Splits milliseconds into seconds and nanoseconds: 1500.25 ms becomes 1 and 500250000. Negative
  // times are written as 0, and the nanoseconds are capped so that rounding cannot yield a full
  // second. The frame id "1" matters on reading: ReadImage looks for depth units behind the pixels
  // only when it finds that id.
  void Header(uint32_t seq, double ms) {
    const double s = std::max(0.0, ms / 1000.0);
    const auto sec = static_cast<uint32_t>(std::min(s, 4294967295.0));
    U32(seq);
    U32(sec);
    U32(static_cast<uint32_t>(std::min(999999999.0, std::round((s - sec) * 1e9))));
    Str("1");
  }
};

// Reads a message, each length checked against what is left; a fault throws with the byte
// offset inside the message.
struct In {
  std::span<const uint8_t> b;
  std::size_t pos = 0;
  // pos does not pass b.size(), so the subtraction cannot wrap, and a huge n is caught where pos +
  // n might overflow. The readers below call this before they touch the bytes.
  void Need(std::size_t n) const {
    if (n > b.size() - pos)
      throw std::runtime_error("message cut short at byte " + std::to_string(pos) + " (" + std::to_string(n) +
                               " more wanted, " + std::to_string(b.size() - pos) + " left)");
  }
  uint8_t U8() {
    Need(1);
    return b[pos++];
  }
  uint32_t U32() {
    Need(4);
    const uint8_t* p = b.data() + pos;
    pos += 4;
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
  }
  float F32() {
    const uint32_t u = U32();
    float v;
    std::memcpy(&v, &u, 4);
    return v;
  }
  double F64() {
    Need(8);
    uint64_t u = 0;
    // Goes from the last byte to the first, so the byte at the lowest address ends up lowest in
    // the number.
    for (int i = 7; i >= 0; --i) u = (u << 8) | b[pos + i];
    pos += 8;
    double v;
    std::memcpy(&v, &u, 8);
    return v;
  }
  std::string Str() {
    const uint32_t n = U32();
    // Checked before the string is made, so a false length cannot lead to a large allocation.
    Need(n);
    std::string s(reinterpret_cast<const char*>(b.data() + pos), n);
    pos += n;
    return s;
  }
  std::size_t Left() const { return b.size() - pos; }
};

// "/device_0/sensor_<s>/<Stream>_<index>/<rest>".
bool ParseStreamTopic(const std::string& topic, Stream& stream, int& index, std::string& rest) {
  // "/device_0/sensor_0/Infrared_1/image/data" gives Infrared, 1 and "image/data". The sensor
  // number must be there but is not passed on. On false, index may already have been changed,
  // while stream and rest have not.
  static const std::string kPrefix = "/device_0/sensor_";
  if (topic.rfind(kPrefix, 0) != 0) return false;
  std::size_t at = kPrefix.size();
  while (at < topic.size() && std::isdigit(static_cast<unsigned char>(topic[at]))) ++at;
  if (at == kPrefix.size() || at >= topic.size() || topic[at] != '/') return false;
  const std::size_t nameEnd = topic.find('/', at + 1);
  if (nameEnd == std::string::npos) return false;
  const std::string name = topic.substr(at + 1, nameEnd - at - 1);
  const std::size_t underscore = name.rfind('_');
  // The distance from the underscore to the end covers the underscore itself, so 3 allows at most
  // two digits: "Depth_0" has 2, "Depth_12" has 3, and "Depth_123" is refused. This also keeps
  // index from overflowing.
  if (underscore == std::string::npos || underscore + 1 >= name.size() || name.size() - underscore > 3) return false;
  index = 0;
  for (std::size_t i = underscore + 1; i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
    index = index * 10 + (name[i] - '0');
  }
  const std::string kind = name.substr(0, underscore);
  // StreamName has a name for each of these four; a stream added here needs one too, or the
  // comparison would be made with a null pointer.
  for (Stream s : {Stream::Depth, Stream::Color, Stream::Infrared, Stream::Pose})
    if (kind == StreamName(s)) {
      stream = s;
      rest = topic.substr(nameEnd + 1);
      return true;
    }
  return false;
}

// The stream must be one that StreamName knows. Colour goes under sensor 1 and the others under
// sensor 0; ParseStreamTopic reads either back.
std::string StreamTopic(Stream s, int index) {
  const int sensor = s == Stream::Color ? 1 : 0;
  return "/device_0/sensor_" + std::to_string(sensor) + "/" + StreamName(s) + "_" + std::to_string(index);
}

double ReadHeaderMs(In& in, std::string& frameId, uint32_t& seq) {
  seq = in.U32();
  const uint32_t sec = in.U32(), nsec = in.U32();
  frameId = in.Str();
  return static_cast<double>(sec) * 1000.0 + static_cast<double>(nsec) / 1e6;
}

// The quaternion is scaled to length 1 first, since the formula gives a rotation only then. A
// quarter turn about z (z = w = 0.7071) gives m[1][0] = 1 and m[0][1] = -1, stored column by
// column as rotation[1] and rotation[3].
void RotationFromQuaternion(double x, double y, double z, double w, Extrinsics& e) {
  const double n = std::sqrt(x * x + y * y + z * z + w * w);
  // Written as a negated comparison so that a NaN length is refused along with one near zero.
  if (!(n > 1e-9) || !std::isfinite(n)) throw std::runtime_error("transform with a rotation that is not one");
  x /= n, y /= n, z /= n, w /= n;
  const double m[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                          {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                          {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) e.rotation[3 * c + r] = static_cast<float>(m[r][c]);
}

// Fills q as x, y, z, w. The case is chosen by the trace or else the largest diagonal element,
// which keeps the divisor away from zero. The identity has trace 3, so s = 0.25 and w = 0.25 /
// 0.25 = 1. A half turn about x has diagonal 1, -1, -1 and trace -1; the second case gives s = 4,
// x = 1 and w = 0.
void QuaternionFromRotation(const Extrinsics& e, double q[4]) {
  const auto m = [&](int r, int c) { return static_cast<double>(e.rotation[3 * c + r]); };
  const double trace = m(0, 0) + m(1, 1) + m(2, 2);
  if (trace > 0) {
    const double s = 0.5 / std::sqrt(trace + 1.0);
    q[3] = 0.25 / s, q[0] = (m(2, 1) - m(1, 2)) * s, q[1] = (m(0, 2) - m(2, 0)) * s, q[2] = (m(1, 0) - m(0, 1)) * s;
  } else if (m(0, 0) > m(1, 1) && m(0, 0) > m(2, 2)) {
    const double s = 2.0 * std::sqrt(1.0 + m(0, 0) - m(1, 1) - m(2, 2));
    q[3] = (m(2, 1) - m(1, 2)) / s, q[0] = 0.25 * s, q[1] = (m(0, 1) + m(1, 0)) / s, q[2] = (m(0, 2) + m(2, 0)) / s;
  } else if (m(1, 1) > m(2, 2)) {
    const double s = 2.0 * std::sqrt(1.0 + m(1, 1) - m(0, 0) - m(2, 2));
    q[3] = (m(0, 2) - m(2, 0)) / s, q[0] = (m(0, 1) + m(1, 0)) / s, q[1] = 0.25 * s, q[2] = (m(1, 2) + m(2, 1)) / s;
  } else {
    const double s = 2.0 * std::sqrt(1.0 + m(2, 2) - m(0, 0) - m(1, 1));
    q[3] = (m(1, 0) - m(0, 1)) / s, q[0] = (m(0, 2) + m(2, 0)) / s, q[1] = (m(1, 2) + m(2, 1)) / s, q[2] = 0.25 * s;
  }
}

bool Finite(std::initializer_list<double> values) {
  for (double v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

// Writes device, streams and frames as messages.
class Encoder {
 public:
  // Must run before the first Frame: Scan refuses a frame whose stream has not been described yet.
  // The messages here carry time 1, ahead of frames, which start at 2. Version 4 is the highest
  // that ReadDescription accepts.
  void Begin(const DeviceInfo& device, const std::vector<ProfilePtr>& profiles) {
    Out v;
    v.U32(4);
    Put("/file_version", "std_msgs/UInt32", 1, v);
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"Name", device.name},
                                     {"Serial Number", device.serial}, {"Product Line", device.productLine}}) {
      Out kv;
      kv.Str(key), kv.Str(value);
      Put("/device_0/info", "diagnostic_msgs/KeyValue", 1, kv);
    }
    for (const ProfilePtr& p : profiles) {
      // A stream without a name or an encoding is left out, with no sign to the caller.
      if (!StreamName(p->stream) || !EncodingOf(p->format)) continue;
      const std::string prefix = StreamTopic(p->stream, p->index);
      Out info;
      info.U32(static_cast<uint32_t>(p->fps)), info.Str(EncodingOf(p->format)->name), info.U8(1);
      Put(prefix + "/info", "realsense_msgs/StreamInfo", 1, info);
      if (p->stream != Stream::Pose) {
        const Intrinsics& in = p->intrinsics;
        Out ci;
        ci.Header(0, 0.0);
        ci.U32(static_cast<uint32_t>(in.height)), ci.U32(static_cast<uint32_t>(in.width));
        std::string model = "None";
        for (const auto& [m, name] : kModels)
          if (m == in.model) model = name;
        ci.Str(model);
        ci.U32(5);
        for (float c : in.coeffs) ci.F64(c);
        // Row by row, so fx, ppx, fy and ppy stand at 0, 2, 4 and 5, where ReadDescription picks
        // them up. The 3 x 3 matrix after it is the identity: i % 4 == 0 holds for 0, 4 and 8.
        const double k[9] = {in.fx, 0, in.ppx, 0, in.fy, in.ppy, 0, 0, 1};
        for (double x : k) ci.F64(x);
        for (int i = 0; i < 9; ++i) ci.F64(i % 4 == 0 ? 1.0 : 0.0);
        const double projection[12] = {in.fx, 0, in.ppx, 0, 0, in.fy, in.ppy, 0, 0, 0, 1, 0};
        for (double x : projection) ci.F64(x);
        // Binning and region of interest, all zero. ReadDescription stops before these, but a
        // sensor_msgs/CameraInfo ends with them.
        for (int i = 0; i < 6; ++i) ci.U32(0);
        ci.U8(0);
        Put(prefix + "/info/camera_info", "sensor_msgs/CameraInfo", 1, ci);
      }
      Out tf;
      for (float t : p->toReference.translation) tf.F64(t);
      // The order x, y, z, w is the one RotationFromQuaternion is given on reading.
      double q[4];
      QuaternionFromRotation(p->toReference, q);
      for (double x : q) tf.F64(x);
      Put(prefix + "/tf/0", "geometry_msgs/Transform", 1, tf);
    }
  }

  void Frame(const rs::Frame& f) {
    if (!f.profile || !StreamName(f.profile->stream)) return;
    // Message times count from the first frame. With an origin of 5000 ms, a frame at 5033.5 ms
    // gets 2 + 33500000 = 33500002 ns. A frame earlier than the origin gets 2. The cap of 1.8e13
    // ms keeps the product, 1.8e19, within uint64_t. The frame's own timestamp is stored apart, in
    // the image header or the pose metadata.
    if (!haveOrigin_) origin_ = f.timestampMs, haveOrigin_ = true;
    const double since = std::max(0.0, f.timestampMs - origin_);
    const uint64_t time = 2 + static_cast<uint64_t>(std::min(since, 1.8e13) * 1e6);
    const std::string prefix = StreamTopic(f.profile->stream, f.profile->index);
    if (f.IsPose()) {
      const Pose& p = f.pose;
      char stamp[64];
      // Hexadecimal notation keeps each bit of the double, so strtod in NextFrame gets the same
      // value back.
      std::snprintf(stamp, sizeof stamp, "%a", f.timestampMs);
      for (const auto& [key, value] :
           {std::pair<std::string, std::string>{"frame_timestamp", stamp},
            {"Tracker Confidence", std::to_string(p.trackerConfidence)},
            {"Mapper Confidence", std::to_string(p.mapperConfidence)}}) {
        Out kv;
        kv.Str(key), kv.Str(value);
        Put(prefix + "/pose/metadata", "diagnostic_msgs/KeyValue", time, kv);
      }
      Out accel, twist, transform;
      for (const Vector& v : {p.acceleration, p.angularAcceleration}) accel.F64(v.x), accel.F64(v.y), accel.F64(v.z);
      for (const Vector& v : {p.velocity, p.angularVelocity}) twist.F64(v.x), twist.F64(v.y), twist.F64(v.z);
      transform.F64(p.translation.x), transform.F64(p.translation.y), transform.F64(p.translation.z);
      transform.F64(p.rotation.x), transform.F64(p.rotation.y), transform.F64(p.rotation.z), transform.F64(p.rotation.w);
      Put(prefix + "/pose/accel/data", "geometry_msgs/Accel", time, accel);
      Put(prefix + "/pose/twist/data", "geometry_msgs/Twist", time, twist);
      // The transform has to be the last message of a pose: NextFrame returns the frame as soon as
      // it reads it, and parts written later would go to the next pose.
      Put(prefix + "/pose/transform/data", "geometry_msgs/Transform", time, transform);
      return;
    }
    const Encoding* e = EncodingOf(f.profile->format);
    if (!e || e->bpp == 0) return;
    Out img;
    img.Header(static_cast<uint32_t>(f.frameNumber), f.timestampMs);
    img.U32(static_cast<uint32_t>(f.height)), img.U32(static_cast<uint32_t>(f.width));
    img.Str(e->name);
    img.U8(0);
    img.U32(static_cast<uint32_t>(f.stride));
    img.U32(static_cast<uint32_t>(f.data.size()));
    img.b.insert(img.b.end(), f.data.begin(), f.data.end());
    // Goes behind the pixels, where a sensor_msgs/Image has already ended. ReadImage takes it if
    // four bytes are left and the frame id is "1".
    img.F32(f.depthUnits);
    Put(prefix + "/image/data", "sensor_msgs/Image", time, img);
  }

  Writer& Bag() { return writer_; }

 private:
  // A topic becomes a connection with its first message and keeps that id for the rest of the
  // recording.
  void Put(const std::string& topic, const std::string& type, uint64_t time, const Out& msg) {
    auto it = conns_.find(topic);
    if (it == conns_.end()) it = conns_.emplace(topic, writer_.AddConnection(topic, type, kAnyMd5, "")).first;
    writer_.Write(it->second, time, msg.b);
  }
  Writer writer_;
  std::map<std::string, uint32_t> conns_;
  double origin_ = 0.0;
  bool haveOrigin_ = false;
};

}  // namespace

// The reading position of NextFrame. Rewind replaces the whole object, so whatever must not
// survive a restart belongs here.
struct Recording::State {
  Reader reader;
  bool started = false;
  // Parts of the pose frame being read (its messages share a time).
  Pose pose;
  // Negative means that no timestamp has been read for the current pose, and NextFrame then falls
  // back on the message time.
  double poseStampMs = -1.0;
};

// Defined here, where State is a complete type.
Recording::~Recording() = default;

// MappedFile reports failure by throwing, which is turned into the error text here. file_ is kept
// in the Recording because bytes_ is a view of its mapping. Messages of Scan get the path in
// front.
std::unique_ptr<Recording> Recording::Open(const std::string& path, std::string& error) {
  std::unique_ptr<Recording> r(new Recording());
  try {
    r->file_ = MappedFile::Open(path);
  } catch (const std::exception& e) {
    error = e.what();
    return nullptr;
  }
  r->bytes_ = r->file_->Bytes();
  if (!r->Scan(error)) {
    error = path + ": " + error;
    return nullptr;
  }
  return r;
}

// bytes_ is set from owned_ after the move, as that is the buffer which lives as long as the
// Recording.
std::unique_ptr<Recording> Recording::FromBytes(std::vector<uint8_t> bytes, std::string& error) {
  std::unique_ptr<Recording> r(new Recording());
  r->owned_ = std::move(bytes);
  r->bytes_ = r->owned_;
  if (!r->Scan(error)) return nullptr;
  return r;
}

namespace {

// One message into the stream descriptions; throws on a malformed one.
struct Streams {
  std::map<std::pair<int, int>, std::shared_ptr<StreamProfile>> profiles;
  // Finds or makes the profile for a stream and index. The map entry exists before the size is
  // read, so unique ids start at 1 and follow the order in which streams are first mentioned.
  std::shared_ptr<StreamProfile>& Of(Stream s, int index) {
    auto& p = profiles[{static_cast<int>(s), index}];
    if (!p) {
      p = std::make_shared<StreamProfile>();
      p->stream = s, p->index = index, p->uniqueId = static_cast<int>(profiles.size());
    }
    return p;
  }
};

// Topics it does not know are passed over, so further information in a bag does no harm. Messages
// about one stream may come in any order, because each fills its own part of the profile that
// Streams::Of returns.
void ReadDescription(const std::string& topic, std::span<const uint8_t> data, DeviceInfo& device, Streams& streams) {
  In in{data};
  if (topic == "/file_version") {
    const uint32_t version = in.U32();
    if (version < 2 || version > 4) throw std::runtime_error("file version " + std::to_string(version) + " is not read");
    return;
  }
  if (topic == "/device_0/info") {
    const std::string key = in.Str(), value = in.Str();
    if (key == "Name") device.name = value;
    else if (key == "Serial Number") device.serial = value;
    else if (key == "Product Line") device.productLine = value;
    return;
  }
  Stream stream;
  int index = 0;
  std::string rest;
  if (!ParseStreamTopic(topic, stream, index, rest)) return;
  if (rest == "info") {
    auto& p = streams.Of(stream, index);
    // Limited to 1000 before the cast, so the int cannot turn negative. An unknown encoding is
    // kept as Format::Any; Scan refuses that for an image stream later on.
    p->fps = static_cast<int>(std::min<uint32_t>(in.U32(), 1000));
    const std::string encoding = in.Str();
    const Encoding* e = EncodingNamed(encoding);
    p->format = e ? e->format : Format::Any;
  } else if (rest == "info/camera_info") {
    auto& p = streams.Of(stream, index);
    uint32_t seq;
    std::string frameId;
    ReadHeaderMs(in, frameId, seq);
    const uint32_t h = in.U32(), w = in.U32();
    const std::string model = in.Str();
    const uint32_t n = in.U32();
    // Checked before the loop so that a false count cannot keep it running. Coefficients past the
    // fifth are read and dropped, because the matrix stands behind them.
    if (n > kMaxCoefficients) throw std::runtime_error(std::to_string(n) + " distortion coefficients");
    Intrinsics intr;
    for (uint32_t i = 0; i < n; ++i) {
      const double c = in.F64();
      if (i < intr.coeffs.size()) intr.coeffs[i] = static_cast<float>(c);
    }
    double k[9];
    for (double& x : k) x = in.F64();
    if (w > kMaxImageSide || h > kMaxImageSide || !Finite({k[0], k[2], k[4], k[5]}))
      throw std::runtime_error("camera info of " + std::to_string(w) + " x " + std::to_string(h) + " is not usable");
    for (float c : intr.coeffs)
      if (!std::isfinite(c)) throw std::runtime_error("camera info with a non-finite coefficient");
    intr.width = static_cast<int>(w), intr.height = static_cast<int>(h);
    intr.fx = static_cast<float>(k[0]), intr.ppx = static_cast<float>(k[2]);
    intr.fy = static_cast<float>(k[4]), intr.ppy = static_cast<float>(k[5]);
    // A model name that is not in the table leaves the default, Distortion::None.
    for (const auto& [m, name] : kModels)
      if (model == name) intr.model = m;
    p->intrinsics = intr;
  } else if (rest.rfind("tf/", 0) == 0) {
    // Three values of translation, then the quaternion as x, y, z, w, as Encoder::Begin writes
    // them.
    double v[7];
    for (double& x : v) x = in.F64();
    if (!Finite({v[0], v[1], v[2], v[3], v[4], v[5], v[6]})) throw std::runtime_error("transform that is not finite");
    auto& p = streams.Of(stream, index);
    p->toReference.translation = {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
    RotationFromQuaternion(v[3], v[4], v[5], v[6], p->toReference);
  }
}

// Decodes one image and throws if it does not fit the profile. Scan runs it on each image to check
// the file, and NextFrame runs it again to get the frame.
FramePtr ReadImage(std::span<const uint8_t> data, const ProfilePtr& profile) {
  In in{data};
  auto f = std::make_shared<rs::Frame>();
  f->profile = profile;
  uint32_t seq;
  std::string frameId;
  f->timestampMs = ReadHeaderMs(in, frameId, seq);
  f->frameNumber = seq;
  const uint32_t h = in.U32(), w = in.U32();
  const std::string encoding = in.Str();
  const uint8_t bigEndian = in.U8();
  const uint32_t step = in.U32();
  const Encoding* e = EncodingNamed(encoding);
  if (!e || e->bpp == 0 || e->format != profile->format)
    throw std::runtime_error("image of encoding \"" + encoding + "\" on a stream of another format");
  // Rows may be padded by up to 64 bytes: for 640 pixels of 2 bytes, a step from 1280 to 1344
  // passes. The products are made in 64 bits because w comes from the file.
  if (w == 0 || h == 0 || w > kMaxImageSide || h > kMaxImageSide || bigEndian != 0 ||
      step < static_cast<uint64_t>(w) * e->bpp || step > static_cast<uint64_t>(w) * e->bpp + 64)
    throw std::runtime_error("image of " + std::to_string(w) + " x " + std::to_string(h) + ", step " +
                             std::to_string(step) + " is not usable");
  const uint32_t count = in.U32();
  // The count has to match exactly: a step of 1280 and 480 rows need 614400 bytes. With both sides
  // limited above, the later casts to int keep their values.
  if (count != static_cast<uint64_t>(step) * h)
    throw std::runtime_error("image data of " + std::to_string(count) + " bytes for " + std::to_string(h) + " rows of " +
                             std::to_string(step));
  in.Need(count);
  f->data.assign(data.begin() + static_cast<std::ptrdiff_t>(in.pos), data.begin() + static_cast<std::ptrdiff_t>(in.pos + count));
  in.pos += count;
  f->width = static_cast<int>(w), f->height = static_cast<int>(h), f->stride = static_cast<int>(step), f->bytesPerPixel = e->bpp;
  // Units outside the open range 0 to 1 are ignored, not treated as a fault.
  if (frameId == "1" && in.Left() >= 4) {
    const float units = in.F32();
    if (std::isfinite(units) && units > 0.0f && units < 1.0f) f->depthUnits = units;
  }
  // A depth frame whose units are still 0 gets 0.001, so users of the frame do not multiply by
  // zero.
  if (profile->stream == Stream::Depth && f->depthUnits == 0.0f) f->depthUnits = 0.001f;
  return f;
}

}  // namespace

// Reads the whole bag once with a reader of its own, so the position of NextFrame is not touched.
// It fills device_, profiles_ and frames_, and decodes each image just to see that it can be; the
// result is thrown away.
bool Recording::Scan(std::string& error) {
  Reader reader;
  if (!reader.Open(bytes_, error)) return false;
  Streams streams;
  Message m;
  std::size_t frames = 0;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> images;  // checked once the streams are known
  try {
    while (reader.Next(m, error)) {
      const std::string& topic = reader.Topic(m.conn);
      Stream stream;
      int index = 0;
      std::string rest;
      if (ParseStreamTopic(topic, stream, index, rest) && (rest == "image/data" || rest == "pose/transform/data")) {
        // Looked up with find and not through Streams::Of, which would make a profile for a stream
        // that has not been described.
        const auto it = streams.profiles.find({static_cast<int>(stream), index});
        if (it == streams.profiles.end()) throw std::runtime_error(topic + " before its stream info");
        if (rest == "image/data") (void)ReadImage(m.data, it->second);
        ++frames;
        continue;
      }
      ReadDescription(topic, m.data, device_, streams);
    }
  } catch (const std::exception& e) {
    // m still holds the message that failed, so its time and topic can be named.
    error = std::string("message at ") + std::to_string(m.timeNs) + " ns on " + reader.Topic(m.conn) + ": " + e.what();
    return false;
  }
  // Next returns false for the end and for a fault alike; the text tells them apart.
  if (!error.empty()) return false;
  if (streams.profiles.empty()) return error = "the recording has no streams", false;
  // The map is sorted by stream number and then index, so Depth (1) comes before Color (2)
  // whatever the order in the file. A stream known from its transform alone has no size and is
  // refused here, unless it is a pose stream.
  for (auto& [key, p] : streams.profiles) {
    const bool video = p->stream != Stream::Pose;
    if (video && (p->intrinsics.width == 0 || p->format == Format::Any))
      return error = std::string("stream ") + StreamName(p->stream) + "_" + std::to_string(p->index) +
                     " has no size or format",
             false;
    profiles_.push_back(p);
  }
  frames_ = frames;
  state_ = std::make_unique<State>();
  return true;
}

// The new State has started = false, which makes the next NextFrame open the reader from the top
// again.
void Recording::Rewind() { state_ = std::make_unique<State>(); }

// Returns the next image or finished pose; nullptr means the end if error is empty and a fault
// otherwise. Parts of a pose are gathered in State, so they survive if an image is returned
// between them.
FramePtr Recording::NextFrame(std::string& error) {
  State& s = *state_;
  if (!s.started) {
    s.started = true;
    if (!s.reader.Open(bytes_, error)) return nullptr;
  }
  Message m;
  try {
    while (s.reader.Next(m, error)) {
      Stream stream;
      int index = 0;
      std::string rest;
      if (!ParseStreamTopic(s.reader.Topic(m.conn), stream, index, rest)) continue;
      ProfilePtr profile;
      // Frames carry the very pointers held in profiles_, and PlaybackPipeline relies on that when
      // it compares profiles by address.
      for (const ProfilePtr& p : profiles_)
        if (p->stream == stream && p->index == index) profile = p;
      if (!profile) continue;
      In in{m.data};
      if (rest == "image/data") return ReadImage(m.data, profile);
      if (rest == "pose/metadata") {
        const std::string key = in.Str(), value = in.Str();
        if (key == "frame_timestamp") s.poseStampMs = std::strtod(value.c_str(), nullptr);
        else if (key == "Tracker Confidence") s.pose.trackerConfidence = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10) & 3);
        else if (key == "Mapper Confidence") s.pose.mapperConfidence = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10) & 3);
      } else if (rest == "pose/accel/data" || rest == "pose/twist/data") {
        // The first three values are linear and the last three angular, for both topics.
        float v[6];
        for (float& x : v) x = static_cast<float>(in.F64());
        Vector& a = rest == "pose/accel/data" ? s.pose.acceleration : s.pose.velocity;
        Vector& b = rest == "pose/accel/data" ? s.pose.angularAcceleration : s.pose.angularVelocity;
        a = {v[0], v[1], v[2]}, b = {v[3], v[4], v[5]};
      } else if (rest == "pose/transform/data") {
        float v[7];
        for (float& x : v) x = static_cast<float>(in.F64());
        auto f = std::make_shared<rs::Frame>();
        f->profile = profile;
        s.pose.translation = {v[0], v[1], v[2]};
        s.pose.rotation = {v[3], v[4], v[5], v[6]};
        f->pose = s.pose;
        f->timestampMs = std::isfinite(s.poseStampMs) && s.poseStampMs >= 0.0 ? s.poseStampMs
                                                                               : static_cast<double>(m.timeNs) / 1e6;
        // Cleared so that a later pose which lacks some parts does not take them from this one.
        s.pose = Pose{};
        s.poseStampMs = -1.0;
        return f;
      }
    }
  } catch (const std::exception& e) {
    error = e.what();
  }
  return nullptr;
}

namespace {

// Plays a Recording through the Pipeline interface. The public methods take mutex_; Pull does not
// lock and counts on its caller to hold it, as std::mutex cannot be locked twice by one thread.
class PlaybackPipeline final : public Pipeline {
 public:
  PlaybackPipeline(std::shared_ptr<Recording> recording, bool realTime, bool repeat)
      : recording_(std::move(recording)), realTime_(realTime), repeat_(repeat) {}

  bool Start(const Config& config, PipelineProfile& active, std::string& error) override {
    std::lock_guard lock(mutex_);
    // A file named in the configuration replaces the recording given to the constructor, and its
    // repeat setting with it.
    if (!config.playbackFile.empty()) {
      auto other = Recording::Open(config.playbackFile, error);
      if (!other) return false;
      recording_ = std::move(other);
      repeat_ = config.repeatPlayback;
    }
    const DeviceInfo& device = recording_->Device();
    if (!config.serial.empty() && config.serial != device.serial)
      return error = "No device connected with serial " + config.serial, false;
    wanted_.clear();
    for (const StreamRequest& r : config.streams) {
      ProfilePtr match;
      // A negative index, a zero width or height and Format::Any each match whatever the recording
      // has.
      for (const ProfilePtr& p : recording_->Profiles())
        if (p->stream == r.stream && (r.index < 0 || r.index == p->index) && (r.width == 0 || r.width == p->intrinsics.width) &&
            (r.height == 0 || r.height == p->intrinsics.height) && (r.format == Format::Any || r.format == p->format))
          match = p;
      if (match) wanted_.push_back(match);
    }
    // A stream the recording does not have is left out; none of them is a failure.
    if (config.streams.empty()) wanted_ = recording_->Profiles();
    if (wanted_.empty()) return error = "Couldn't resolve requests", false;
    active = PipelineProfile{};
    active.device = device;
    active.streams = wanted_;
    active.fromFile = true;
    // The position belongs to the Recording and not to the pipeline, so a start after a stop has
    // to rewind it and drop the frame held back.
    recording_->Rewind();
    lookahead_.reset();
    firstMs_ = -1.0;
    start_ = std::chrono::steady_clock::now();
    running_ = true;
    return true;
  }

  // Does not wait: false means stopped, at the end, or that the next frame is not due.
  bool PollForFrames(FrameSet& out) override {
    std::lock_guard lock(mutex_);
    if (!running_) return false;
    FramePtr first = Pull();
    if (!first) return false;
    // Set on the first frame after Start, and after each restart by Pull, which puts it back to
    // -1.
    if (firstMs_ < 0.0) firstMs_ = first->timestampMs;
    if (realTime_) {
      const double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
      // A frame recorded 100 ms after the first is held back while 60 ms have passed and handed
      // out by a poll at 100 ms or later. It has to go into lookahead_, since Pull has already
      // taken it from the recording.
      if (first->timestampMs - firstMs_ > elapsed) {
        lookahead_ = first;  // not due yet
        return false;
      }
    }
    out = FrameSet{};
    out.frames.push_back(first);
    out.timestampMs = first->timestampMs;
    // The frames of the same moment (within a third of a 30 fps frame), one per stream.
    while (FramePtr next = Pull()) {
      // With a first depth frame at 1000 ms, a colour frame at 1008 ms joins the set. The next
      // depth frame at 1033 ms does not, both for its distance and for its profile, and opens the
      // next set.
      bool repeat = std::fabs(next->timestampMs - first->timestampMs) > 11.0;
      for (const FramePtr& f : out.frames) repeat = repeat || f->profile == next->profile;
      if (repeat) {
        lookahead_ = next;
        break;
      }
      out.frames.push_back(next);
    }
    return true;
  }

  void Stop() override {
    std::lock_guard lock(mutex_);
    running_ = false;
  }

 private:
  // The next wanted frame (from the look-ahead first); at the end the recording starts again
  // when it repeats.
  FramePtr Pull() {
    if (lookahead_) return std::exchange(lookahead_, nullptr);
    // Two passes are enough to finish the current run and look through the recording once more.
    // The limit stops a recording that holds no wanted frame from being searched for ever.
    for (int pass = 0; pass < 2; ++pass) {
      std::string error;
      while (FramePtr f = recording_->NextFrame(error)) {
        for (const ProfilePtr& p : wanted_)
          if (p == f->profile) return f;
      }
      if (!repeat_ || recording_->FrameCount() == 0) return nullptr;
      // The pace starts afresh with the new run; measured from the old start, its early timestamps
      // would all count as overdue.
      recording_->Rewind();
      firstMs_ = -1.0;
      start_ = std::chrono::steady_clock::now();
    }
    return nullptr;
  }

  std::mutex mutex_;
  std::shared_ptr<Recording> recording_;
  bool realTime_, repeat_;
  bool running_ = false;
  std::vector<ProfilePtr> wanted_;
  FramePtr lookahead_;
  double firstMs_ = -1.0;
  std::chrono::steady_clock::time_point start_;
};

// The pipelines it makes share its Recording, so the file is opened and scanned once.
class PlaybackContext final : public ContextBackend {
 public:
  PlaybackContext(std::shared_ptr<Recording> recording, bool realTime, bool repeat)
      : recording_(std::move(recording)), realTime_(realTime), repeat_(repeat) {}
  std::string Name() const override { return "playback"; }
  bool PlaysRecordings() const override { return true; }
  std::vector<DeviceInfo> QueryDevices() override { return {recording_->Device()}; }
  std::unique_ptr<Pipeline> CreatePipeline() override {
    return std::make_unique<PlaybackPipeline>(recording_, realTime_, repeat_);
  }

 private:
  std::shared_ptr<Recording> recording_;
  bool realTime_, repeat_;
};

// Passes calls to another pipeline and records the frames that come through. Trouble with the file
// goes to the shared outcome and does not stop the frames.
class RecordingPipeline final : public Pipeline {
 public:
  RecordingPipeline(std::unique_ptr<Pipeline> inner, std::string path, std::shared_ptr<RecordingOutcome> outcome)
      : inner_(std::move(inner)), path_(std::move(path)), outcome_(std::move(outcome)) {}
  ~RecordingPipeline() override { Finish(); }

  bool Start(const Config& config, PipelineProfile& active, std::string& error) override {
    // The inner pipeline starts first, because the device and streams it settles on are what Begin
    // writes down.
    if (!inner_->Start(config, active, error)) return false;
    std::lock_guard lock(mutex_);
    // While a recording is open, a further Start carries on with it.
    if (encoder_) return true;  // one recording per pipeline
    part_ = path_ + ".part";
    out_.open(part_, std::ios::binary | std::ios::trunc);
    // The result is still true: the camera runs, and the caller learns of the failure from the
    // outcome.
    if (!out_) return Fail("cannot write the recording " + path_), true;
    encoder_ = std::make_unique<Encoder>();
    encoder_->Begin(active.device, active.streams);
    // Writes the bag's first line and the room for its header. The descriptions themselves usually
    // wait in the writer's chunk until it is flushed.
    Drain();
    return true;
  }

  bool PollForFrames(FrameSet& out) override {
    // Called before the lock is taken, so mutex_ is not held while the inner pipeline works.
    if (!inner_->PollForFrames(out)) return false;
    std::lock_guard lock(mutex_);
    if (encoder_) {
      for (const FramePtr& f : out.frames)
        if (f) encoder_->Frame(*f);
      Drain();
    }
    return true;
  }

  void Stop() override {
    inner_->Stop();
    Finish();
  }

 private:
  void Drain() {
    const auto bytes = encoder_->Bag().TakePending();
    out_.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out_) Fail("cannot write the recording " + path_);
  }
  // Reached from Stop and from the destructor; the reset of encoder_ makes the second call do
  // nothing. The tail must be drained before the seek, or it would land on top of the file's
  // beginning.
  void Finish() {
    std::lock_guard lock(mutex_);
    if (!encoder_) return;
    const auto header = encoder_->Bag().Finish();
    Drain();
    out_.seekp(static_cast<std::streamoff>(Writer::kBagHeaderOffset));
    out_.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    // Closed before the state is tested, since closing writes what is still buffered and may fail.
    // The rename comes last, so the final name does not appear until the header is in place.
    out_.close();
    encoder_.reset();
    std::error_code ec;
    if (!out_) Fail("cannot finish the recording " + path_);
    else std::filesystem::rename(part_, path_, ec);
    if (ec) Fail("cannot finish the recording " + path_ + ": " + ec.message());
  }
  void Fail(const std::string& why) {
    // The first error is kept, as later ones tend to follow from it. A null outcome is allowed.
    if (outcome_ && outcome_->error.empty()) outcome_->error = why;
  }

  std::unique_ptr<Pipeline> inner_;
  std::string path_, part_;
  std::shared_ptr<RecordingOutcome> outcome_;
  std::mutex mutex_;
  std::ofstream out_;
  std::unique_ptr<Encoder> encoder_;
};

// Answers as the inner context does, except that its pipelines are wrapped so that they record.
class RecordingContext final : public ContextBackend {
 public:
  RecordingContext(std::shared_ptr<ContextBackend> inner, std::string path, std::shared_ptr<RecordingOutcome> outcome)
      : inner_(std::move(inner)), path_(std::move(path)), outcome_(std::move(outcome)) {}
  std::string Name() const override { return inner_->Name(); }
  bool PlaysRecordings() const override { return inner_->PlaysRecordings(); }
  std::vector<DeviceInfo> QueryDevices() override { return inner_->QueryDevices(); }
  std::unique_ptr<Pipeline> CreatePipeline() override {
    return std::make_unique<RecordingPipeline>(inner_->CreatePipeline(), path_, outcome_);
  }

 private:
  std::shared_ptr<ContextBackend> inner_;
  std::string path_;
  std::shared_ptr<RecordingOutcome> outcome_;
};

}  // namespace

// The file is opened and scanned here, so a bad one fails now and not at Start; `out` is then left
// as it was.
bool MakePlaybackContext(const std::string& path, bool realTime, bool repeat, std::shared_ptr<ContextBackend>& out,
                         std::string& error) {
  std::shared_ptr<Recording> recording = Recording::Open(path, error);
  if (!recording) return false;
  out = std::make_shared<PlaybackContext>(std::move(recording), realTime, repeat);
  return true;
}

std::shared_ptr<ContextBackend> MakeRecordingContext(std::shared_ptr<ContextBackend> inner, const std::string& path,
                                                     std::shared_ptr<RecordingOutcome> outcome) {
  return std::make_shared<RecordingContext>(std::move(inner), path, std::move(outcome));
}

// Builds the bag in memory. The encoder's writer has not been drained at this point, as WholeFile
// requires; null frames are skipped.
std::vector<uint8_t> WriteRecording(const DeviceInfo& device, const std::vector<ProfilePtr>& profiles,
                                    const std::vector<FrameSet>& sets) {
  Encoder encoder;
  encoder.Begin(device, profiles);
  for (const FrameSet& set : sets)
    for (const FramePtr& f : set.frames)
      if (f) encoder.Frame(*f);
  return WholeFile(encoder.Bag());
}

}  // namespace orvane::rs::bag
