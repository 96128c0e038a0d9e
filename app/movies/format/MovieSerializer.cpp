/*
 * Turns a movie in memory into its binary serialization stream and back. The writer works in one
 * forward pass and numbers objects as it first names them: root, frame list, slot array, frames,
 * and last the JPEG bytes that the frames point ahead to. Reading decodes a stream into a graph,
 * from which a single-use MovieBuilder checks the shape and moves content out where it can. One
 * memory budget runs through the builder's steps, so that a small stream cannot grow into a huge
 * movie by naming the same record in many slots.
 */
#include "app/movies/format/MovieSerializer.h"

#include "platform/nrbf/NrbfWriter.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <limits>
#include <streambuf>
#include <string_view>
#include <unordered_map>

namespace orvane::movies {

using nrbf::FormatError;
using nrbf::MemberDef;
using nrbf::MemberTypeInfo;
using nrbf::Object;
using nrbf::ObjectKind;
using nrbf::PrimitiveType;
using nrbf::Value;

// Starts at 4 and doubles: 0 gives 0, 1 to 4 give 4, 5 gives 8 and 9 gives 16. Past 2^30 the next
// power of two does not fit an int32_t, so the count itself is used.
int32_t ListCapacity(size_t count) {
  if (count == 0) return 0;
  if (count > (size_t{1} << 30)) return static_cast<int32_t>(count);
  return static_cast<int32_t>(std::max<size_t>(4, std::bit_ceil(count)));
}

void WriteMovieData(const BodyAndImageMovieData& data, std::ostream& out) {
  const auto& frames = data.movieFrames;
  if (frames.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max() / 4)) {
    throw std::length_error("too many frames for a movie file");
  }
  nrbf::Writer w(out);
  // One counter numbers every object in order of first encounter; value records nested in
  // place take the negated next number, and a repeated string takes a number it does not use.
  int32_t counter = 0;
  // The order of the calls is the numbering, so moving one changes the file. The fixed part takes
  // root 1, library 2, list 3, camera mode -4 and slot array 5. With two frames, the frames are 6
  // and 7; frame 0 then takes 8 for its bytes, 9 for its text and -10 for its position, and frame
  // 1 takes 11, 12 and -13.
  auto next = [&counter] { return ++counter; };

  const int32_t root = next();
  w.Header(root);
  const int32_t library = next();
  w.Library(library, kLibraryName);

  const MemberDef rootMembers[] = {{"movieFrames", MemberTypeInfo::SystemClass(kFrameListClass)},
                                   {"colorCameraMode", MemberTypeInfo::Class(kCameraModeClass, library)}};
  w.ClassWithMembersAndTypes(root, kDataClass, rootMembers, library);
  const int32_t list = next();
  // The list is only named here and its record follows after the root's last member. The camera
  // mode is a value, so it is written in place as the second member.
  w.MemberReference(list);
  const MemberDef modeMembers[] = {{"value__", MemberTypeInfo::Primitive(PrimitiveType::Int32)}};
  w.ClassWithMembersAndTypes(-next(), kCameraModeClass, modeMembers, library);
  w.Int32(data.colorCameraMode);

  const MemberDef listMembers[] = {{"_items", MemberTypeInfo::Class(kFrameArrayClass, library)},
                                   {"_size", MemberTypeInfo::Primitive(PrimitiveType::Int32)},
                                   {"_version", MemberTypeInfo::Primitive(PrimitiveType::Int32)}};
  w.SystemClassWithMembersAndTypes(list, kFrameListClass, listMembers);
  const int32_t array = next();
  w.MemberReference(array);
  w.Int32(static_cast<int32_t>(frames.size()));
  w.Int32(data.movieFramesVersion);

  const int32_t capacity = ListCapacity(frames.size());
  w.BinaryArraySingle(array, capacity, MemberTypeInfo::Class(kFrameClass, library));
  std::vector<int32_t> frameIds;
  frameIds.reserve(frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    frameIds.push_back(next());
    w.MemberReference(frameIds.back());
  }
  // Fills the spare slots up to `capacity`: 5 frames in 8 slots leave a run of 3, and 4 frames
  // leave 0.
  w.NullRun(capacity - static_cast<int64_t>(frames.size()));

  const MemberDef frameMembers[] = {{"timeStamp", MemberTypeInfo::Primitive(PrimitiveType::Single)},
                                    {"colorFrameData", MemberTypeInfo::PrimitiveArray(PrimitiveType::Byte)},
                                    {"bodyFrameData", MemberTypeInfo::String()},
                                    {"rootPosition", MemberTypeInfo::Class(kPositionClass, library)}};
  const MemberDef positionMembers[] = {{"x", MemberTypeInfo::Primitive(PrimitiveType::Single)},
                                       {"y", MemberTypeInfo::Primitive(PrimitiveType::Single)},
                                       {"z", MemberTypeInfo::Primitive(PrimitiveType::Single)}};
  // Finds the number of a text already written. The keys view the strings inside `data`, which
  // must not change during the write.
  std::unordered_map<std::string_view, int32_t> strings;
  std::vector<int32_t> arrayIds;
  arrayIds.reserve(frames.size());
  int32_t firstPosition = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    const auto& frame = frames[i];
    if (i == 0) {
      w.ClassWithMembersAndTypes(frameIds[0], kFrameClass, frameMembers, library);
    } else {
      // Later frames name frame 0's number in place of repeating the member names and types, so
      // frame 0 has to come first.
      w.ClassWithId(frameIds[i], frameIds[0]);
    }
    w.Single(frame.timeStamp);
    arrayIds.push_back(next());
    w.MemberReference(arrayIds.back());
    // Drawn before the lookup, so a repeated text leaves a gap: in the two-frame case above, a
    // frame 1 with frame 0's text refers to 9, and 12 stays unused.
    const int32_t stringId = next();
    auto [it, fresh] = strings.emplace(frame.bodyFrameData, stringId);
    if (fresh) {
      w.ObjectString(stringId, frame.bodyFrameData);
    } else {
      w.MemberReference(it->second);
    }
    const int32_t position = -next();
    if (i == 0) {
      w.ClassWithMembersAndTypes(position, kPositionClass, positionMembers, library);
      firstPosition = position;
    } else {
      w.ClassWithId(position, firstPosition);
    }
    w.Single(frame.rootPosition.x);
    w.Single(frame.rootPosition.y);
    w.Single(frame.rootPosition.z);
  }
  // The byte arrays follow in frame order under the numbers already referred to. Unlike texts they
  // are not compared, so equal JPEGs in two frames are stored twice, and an empty one still gets
  // its record.
  for (size_t i = 0; i < frames.size(); ++i) w.ArraySinglePrimitive(arrayIds[i], frames[i].colorFrameData);
  w.MessageEnd();
  // Stream errors stick, so one check at the end also catches an earlier failed write. What was
  // written until then stays in `out`.
  if (!out) throw std::runtime_error("failed to write the movie stream");
}

namespace {

// Collects a stream's output straight in a byte vector.
class VectorBuf : public std::streambuf {
 public:
  std::vector<uint8_t> bytes;

 protected:
  // No put area is ever set up, so blocks are appended here whole and single characters go through
  // overflow().
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(s), reinterpret_cast<const uint8_t*>(s) + n);
    return n;
  }
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) bytes.push_back(static_cast<uint8_t>(c));
    return traits_type::not_eof(c);
  }
};

}  // namespace

std::vector<uint8_t> SerializeMovieData(const BodyAndImageMovieData& data) {
  uint64_t payload = 0;
  // Only sizes the reservation, with 64 bytes a frame for its records; a low guess costs a
  // reallocation and nothing else.
  for (const auto& f : data.movieFrames) payload += f.colorFrameData.size() + f.bodyFrameData.size() + 64;
  VectorBuf buf;
  buf.bytes.reserve(static_cast<size_t>(payload) + 1024);
  std::ostream out(&buf);
  WriteMovieData(data, out);
  // A member of a local is not moved implicitly on return; without std::move the whole movie would
  // be copied.
  return std::move(buf.bytes);
}

namespace {

constexpr uint64_t kFrameCost = sizeof(BodyAndImageFrame);
// An entry of the maps from graph objects to what the frames took from them.
constexpr uint64_t kEntryCost = 64 + sizeof(ByteArray);

// Empties the graph while converting it, so Build() can run only once. The graph is held by
// reference and must outlive the builder.
class MovieBuilder {
 public:
  // The graph's bookkeeping counts against the same limit. The std::min keeps the unsigned
  // subtraction from wrapping: with a limit of 100 and 120 already used, 100 is taken off and 0 is
  // left.
  MovieBuilder(nrbf::Graph& graph, std::shared_ptr<const void> owner)
      : graph_(graph),
        owner_(std::move(owner)),
        budget_(kReadLimits.Budget(graph.size) - std::min(graph.bookkeeping, kReadLimits.Budget(graph.size))) {}

  // A root of another class gives null, while a malformed movie throws. Absent members keep their
  // defaults, and a null list gives a movie without frames.
  std::unique_ptr<BodyAndImageMovieData> Build() {
    const Object* root = graph_.Root();
    if (root->kind != ObjectKind::Class || root->ClassName() != kDataClass) return nullptr;
    auto data = std::make_unique<BodyAndImageMovieData>();
    if (const Value* mode = root->Member("colorCameraMode")) data->colorCameraMode = CameraMode(*mode, *root);
    if (const Value* list = root->Member("movieFrames"); list && !list->IsNull()) ReadList(*list, *root, *data);
    return data;
  }

 private:
  static const Object* Target(const Value& v) { return v.kind == Value::Kind::Object ? v.object : nullptr; }

  [[noreturn]] static void Fail(const Object& where, const std::string& what) {
    throw FormatError(where.offset, what);
  }

  // Accounts for memory the frames take beyond what the stream and the graph already hold.
  void Charge(uint64_t bytes, const Object& where) {
    if (bytes > budget_) {
      Fail(where, fmt::format("the frames need more memory than a stream of {} bytes may use "
                              "(frames, arrays or strings named by many slots)",
                              graph_.size));
    }
    budget_ -= bytes;
  }

  // Takes a bare integer or an enumeration record that wraps one in value__; null reads as 0.
  int32_t CameraMode(const Value& v, const Object& owner) {
    if (v.IsNull()) return 0;
    if (auto i = v.AsInt64()) return static_cast<int32_t>(*i);
    const Object* mode = Target(v);
    if (mode && mode->kind == ObjectKind::Class) {
      if (const Value* inner = mode->Member("value__")) {
        if (auto i = inner->AsInt64()) return static_cast<int32_t>(*i);
      }
    }
    Fail(owner, "colorCameraMode is not an enumeration value");
  }

  void ReadList(const Value& v, const Object& owner, BodyAndImageMovieData& data) {
    const Object* list = Target(v);
    if (!list || list->kind != ObjectKind::Class) Fail(owner, "movieFrames is not a list object");
    const Value* sizeValue = list->Member("_size");
    auto size = sizeValue ? sizeValue->AsInt32() : std::nullopt;
    if (!size || *size < 0) Fail(*list, "the frame list has no valid _size");
    // Lenient where _size is strict: a counter of another type becomes 0, since no frame depends
    // on it.
    if (const Value* version = list->Member("_version")) data.movieFramesVersion = version->AsInt32().value_or(0);
    const Value* items = list->Member("_items");
    const Object* array = items ? Target(*items) : nullptr;
    if (!array) {
      if (*size == 0) return;
      Fail(*list, "the frame list has frames but no backing array");
    }
    if (array->kind != ObjectKind::Array) Fail(*array, "the frame list's backing array is not an object array");
    if (*size > array->array.length) {
      Fail(*array, fmt::format("the frame list counts {} frames but its array holds {}", *size, array->array.length));
    }
    // The array keeps only its slots that are not null, in index order: the first `_size` of
    // them must be slots 0 to _size - 1. (A null run lets a few bytes declare a huge array, so
    // nothing is reserved before this holds.)
    const auto& slots = array->elements;
    // Position and index must agree: if _size is 3 and the kept slots are 0 and 2, the entry at i
    // = 1 carries index 2, and frame 1 is reported as null.
    for (int32_t i = 0; i < *size; ++i) {
      const size_t at = static_cast<size_t>(i);
      const Object* frame = at < slots.size() && slots[at].first == i ? Target(slots[at].second) : nullptr;
      if (!frame) Fail(*array, fmt::format("frame {} is null", i));
      // Waits until slot 0 has proved real, and takes the smaller count because _size may be
      // inflated: a _size of 1000000 over 2 kept slots reserves 2 and then fails at frame 2.
      if (i == 0) {
        const size_t count = std::min(static_cast<size_t>(*size), slots.size());
        Charge(count * kFrameCost, *array);
        data.movieFrames.reserve(count);
      }
      if (frame->kind != ObjectKind::Class || frame->ClassName() != kFrameClass) {
        Fail(*frame, fmt::format("frame {} is not a {}", i, kFrameClass));
      }
      // While ReadFrame runs, `movieFrames` holds just the earlier frames, so its size is the
      // index of the frame being built. Text() relies on this.
      data.movieFrames.push_back(ReadFrame(*frame, data.movieFrames));
    }
  }

  // An absent member reads as 0, but one of another type is an error.
  static float Single(const Object& owner, const char* member) {
    const Value* v = owner.Member(member);
    if (!v) return 0;
    auto f = v->AsSingle();
    if (!f) Fail(owner, fmt::format("{} is not a Single", member));
    return *f;
  }

  // The frames' view of a byte array: its storage when the graph owns it, a view of the input
  // when an owner keeps that alive, else one copy. Every later frame shares it.
  ByteArray Bytes(const Object& source) {
    auto [it, fresh] = arrays_.try_emplace(&source);
    if (!fresh) return it->second;
    Charge(kEntryCost, source);
    auto& object = const_cast<Object&>(source);
    if (!object.storage.empty() && object.bytes.data() == object.storage.data()) {
      // The view goes first, because it points into the storage that the next line gives away.
      object.bytes = {};
      it->second = ByteArray(std::move(object.storage));
    } else if (owner_) {
      it->second = ByteArray(owner_, object.bytes);
    } else {
      Charge(object.bytes.size(), source);
      it->second = ByteArray::Copy(object.bytes);
    }
    return it->second;
  }

  // A string is moved into the first frame that names it and copied for every later one.
  std::string Text(const Object& source, const std::vector<BodyAndImageFrame>& built) {
    // Keeps the index of the frame that took the string: if frame 2 names it first, frame 5 copies
    // it from built[2] and is charged for its length.
    auto [it, fresh] = firstUser_.emplace(&source, built.size());
    if (fresh) {
      Charge(kEntryCost, source);
      return std::move(const_cast<Object&>(source).text);
    }
    const std::string& earlier = built[it->second].bodyFrameData;
    Charge(earlier.size(), source);
    return earlier;
  }

  // An absent or null member leaves its field at the default, and one of the wrong kind throws.
  // For the position any class record passes, whatever its name.
  BodyAndImageFrame ReadFrame(const Object& obj, const std::vector<BodyAndImageFrame>& built) {
    BodyAndImageFrame frame;
    frame.timeStamp = Single(obj, "timeStamp");
    if (const Value* v = obj.Member("colorFrameData"); v && !v->IsNull()) {
      const Object* bytes = Target(*v);
      if (!bytes || bytes->kind != ObjectKind::PrimitiveArray ||
          bytes->array.elementType.primitiveType != PrimitiveType::Byte) {
        Fail(obj, "colorFrameData is not a byte array");
      }
      frame.colorFrameData = Bytes(*bytes);
    }
    if (const Value* v = obj.Member("bodyFrameData"); v && !v->IsNull()) {
      const Object* text = Target(*v);
      if (!text || text->kind != ObjectKind::String) Fail(obj, "bodyFrameData is not a string");
      frame.bodyFrameData = Text(*text, built);
    }
    if (const Value* v = obj.Member("rootPosition"); v && !v->IsNull()) {
      const Object* pos = Target(*v);
      if (!pos || pos->kind != ObjectKind::Class) Fail(obj, "rootPosition is not a float3");
      frame.rootPosition = {Single(*pos, "x"), Single(*pos, "y"), Single(*pos, "z")};
    }
    return frame;
  }

  nrbf::Graph& graph_;
  std::shared_ptr<const void> owner_;
  uint64_t budget_;
  // Both maps go by a record's address and not its content, so two equal arrays stored apart stay
  // apart.
  std::unordered_map<const Object*, ByteArray> arrays_;
  std::unordered_map<const Object*, size_t> firstUser_;
};

}  // namespace

std::unique_ptr<BodyAndImageMovieData> MovieDataFromGraph(nrbf::Graph&& graph, std::shared_ptr<const void> owner) {
  // The local owns the graph during the build, so whatever the frames did not take is freed on
  // return, also when Build() throws.
  nrbf::Graph owned = std::move(graph);
  return MovieBuilder(owned, std::move(owner)).Build();
}

std::unique_ptr<BodyAndImageMovieData> ReadMovieData(std::istream& in) {
  return MovieDataFromGraph(nrbf::Read(in, kReadLimits));
}

std::unique_ptr<BodyAndImageMovieData> ReadMovieData(std::span<const uint8_t> bytes) {
  return MovieDataFromGraph(nrbf::Read(bytes, kReadLimits));
}

std::unique_ptr<BodyAndImageMovieData> ReadMovieData(std::span<const uint8_t> bytes, std::shared_ptr<const void> owner) {
  return MovieDataFromGraph(nrbf::Read(bytes, kReadLimits), std::move(owner));
}

}  // namespace orvane::movies
