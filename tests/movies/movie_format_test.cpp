// Movie streams in the forms a standard writer may produce, and damaged ones.
#include "app/movies/format/MovieSerializer.h"
#include "platform/nrbf/NrbfWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <vector>

namespace orvane::movies {
namespace {

using nrbf::MemberDef;
using nrbf::MemberTypeInfo;
using nrbf::PrimitiveType;
using nrbf::Writer;

// Makes frames that can be told apart by value. Frame i has the time 1 + i/8, which a float holds
// exactly, its own JPEG byte and its own x. An empty body gives frame i the text "kb;i". A given
// body goes to each frame unchanged, which a layout with shared strings depends on.
BodyAndImageMovieData Sample(int frames, const std::string& body = "") {
  BodyAndImageMovieData data;
  data.colorCameraMode = 3;
  for (int i = 0; i < frames; ++i) {
    BodyAndImageFrame f;
    f.timeStamp = 1.0f + static_cast<float>(i) / 8;
    f.colorFrameData = {0xFF, 0xD8, static_cast<uint8_t>(i), 0xFF, 0xD9};
    f.bodyFrameData = body.empty() ? "kb;" + std::to_string(i) : body;
    f.rootPosition = {static_cast<float>(i), 0.5f, -2.0f};
    data.movieFrames.push_back(f);
  }
  return data;
}

// Other layouts of the same objects. Section order may put records before or after the
// references that name them.
struct Layout {
  // When false, frame 0 alone carries the full class record, and later frames name it by id. The
  // same choice applies to the nested positions.
  bool classRecordEveryFrame = false;
  // Writes frame 0's text once and lets later frames refer to it. The frames passed in must
  // therefore have equal texts, or the stream no longer matches the data.
  bool shareStrings = false;
  int32_t extraSlots = 0;      // backing array longer than the frame count
  bool recordsFirst = false;   // byte arrays, frames and the array before the list and root
  std::string rootClass = kDataClass;
  // A non-empty list also sets the list's size, so there may be more slots than frame records, or
  // fewer. Values are indexes into movieFrames.
  std::vector<int32_t> slots;  // the frame each list slot names; default: slot i names frame i
};

// Writes each part of the graph into its own stream, so that whole parts can be joined in either
// order. Ids are fixed by kind: 1 root, 2 library, 3 list, 4 array, 1000000 + i frames, 2000000 +
// i images, 3000000 + i texts. Objects nested in place take negative ids. The ranges stay apart as
// long as there are fewer than a million frames.
std::string Build(const BodyAndImageMovieData& data, const Layout& layout) {
  std::ostringstream head, root, list, array, frames, jpegs;
  const int32_t lib = 2;
  const auto n = static_cast<int32_t>(data.movieFrames.size());
  // n counts the frame records and count the list slots. Slots {0, 1, 0} over two frames give n =
  // 2 and count = 3.
  const auto count = layout.slots.empty() ? n : static_cast<int32_t>(layout.slots.size());
  {
    Writer w(head);
    w.Header(1);
    w.Library(lib, kLibraryName);
  }
  {
    Writer w(root);
    const MemberDef members[] = {{"movieFrames", MemberTypeInfo::SystemClass(kFrameListClass)},
                                 {"colorCameraMode", MemberTypeInfo::Class(kCameraModeClass, lib)}};
    w.ClassWithMembersAndTypes(1, layout.rootClass, members, lib);
    // Values follow a class record in the order of its members: first the reference to list 3,
    // then the camera mode, an enum object written in place with its single value__ field.
    w.MemberReference(3);
    const MemberDef mode[] = {{"value__", MemberTypeInfo::Primitive(PrimitiveType::Int32)}};
    w.ClassWithMembersAndTypes(-5, kCameraModeClass, mode, lib);
    w.Int32(data.colorCameraMode);
  }
  {
    Writer w(list);
    const MemberDef members[] = {{"_items", MemberTypeInfo::Class(kFrameArrayClass, lib)},
                                 {"_size", MemberTypeInfo::Primitive(PrimitiveType::Int32)},
                                 {"_version", MemberTypeInfo::Primitive(PrimitiveType::Int32)}};
    w.SystemClassWithMembersAndTypes(3, kFrameListClass, members);
    w.MemberReference(4);
    // The list's size leaves out the spare slots, which show only in the length of the array.
    w.Int32(count);
    w.Int32(77);
  }
  {
    Writer w(array);
    w.BinaryArraySingle(4, count + layout.extraSlots, MemberTypeInfo::Class(kFrameClass, lib));
    for (int32_t i = 0; i < count; ++i) w.MemberReference(1000000 + (layout.slots.empty() ? i : layout.slots[static_cast<size_t>(i)]));
    // Fills the slots past the list's size, so that the entries written add up to the declared
    // array length.
    w.NullRun(layout.extraSlots);
  }
  {
    Writer w(frames);
    const MemberDef members[] = {{"timeStamp", MemberTypeInfo::Primitive(PrimitiveType::Single)},
                                 {"colorFrameData", MemberTypeInfo::PrimitiveArray(PrimitiveType::Byte)},
                                 {"bodyFrameData", MemberTypeInfo::String()},
                                 {"rootPosition", MemberTypeInfo::Class(kPositionClass, lib)}};
    const MemberDef xyz[] = {{"x", MemberTypeInfo::Primitive(PrimitiveType::Single)},
                             {"y", MemberTypeInfo::Primitive(PrimitiveType::Single)},
                             {"z", MemberTypeInfo::Primitive(PrimitiveType::Single)}};
    for (int32_t i = 0; i < n; ++i) {
      const auto& f = data.movieFrames[static_cast<size_t>(i)];
      // Frame 0 needs the full record in every layout, because the short form below takes its
      // member names and types from object 1000000.
      if (i == 0 || layout.classRecordEveryFrame) {
        w.ClassWithMembersAndTypes(1000000 + i, kFrameClass, members, lib);
      } else {
        w.ClassWithId(1000000 + i, 1000000);
      }
      w.Single(f.timeStamp);
      // The image is named here and written in the last section, so by default this reference
      // points forward in the stream.
      w.MemberReference(2000000 + i);
      if (layout.shareStrings && i > 0) {
        w.MemberReference(3000000);
      } else {
        w.ObjectString(3000000 + i, f.bodyFrameData);
      }
      // The position is nested in place, so its record and three floats must follow the text
      // directly. Its class is described once under id -4000000, in the same way as the frame
      // class.
      if (i == 0 || layout.classRecordEveryFrame) {
        w.ClassWithMembersAndTypes(-4000000 - i, kPositionClass, xyz, lib);
      } else {
        w.ClassWithId(-4000000 - i, -4000000);
      }
      w.Single(f.rootPosition.x);
      w.Single(f.rootPosition.y);
      w.Single(f.rootPosition.z);
    }
  }
  {
    Writer w(jpegs);
    for (int32_t i = 0; i < n; ++i) w.ArraySinglePrimitive(2000000 + i, data.movieFrames[static_cast<size_t>(i)].colorFrameData);
    w.MessageEnd();
  }
  // MessageEnd is a single byte, so dropping the last character removes exactly that record and
  // leaves a section that can stand anywhere. The return statement puts the byte back at the very
  // end.
  std::string end = jpegs.str();
  end.pop_back();  // MessageEnd goes last
  std::string out = head.str();
  // The head stays in front in both orders, because the class records name library 2. Frames are
  // never split, so a short class record still comes after the full one it relies on.
  if (layout.recordsFirst) {
    out += end + frames.str() + array.str() + list.str() + root.str();
  } else {
    out += root.str() + list.str() + array.str() + frames.str() + end;
  }
  return out + '\x0b';
}

// Passes no owner for the bytes, so the frames get their own copies. Callers can therefore hand in
// a temporary string and keep the result.
std::unique_ptr<BodyAndImageMovieData> ReadBytes(const std::string& bytes) {
  return ReadMovieData(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

TEST(MovieFormat, ReadsEveryLayoutAStandardWriterMayUse) {
  struct Case {
    const char* name;
    Layout layout;
    std::string body;
  };
  // The null runs have three lengths because the format has a record for one null, one with a
  // single-byte count, which can hold 200, and one with a 32-bit count, which 70000 needs.
  const Case cases[] = {
      {"exact array, references forward", {}, ""},
      {"class record for every frame", {.classRecordEveryFrame = true}, ""},
      {"one string shared by every frame", {.shareStrings = true}, "kb;shared"},
      {"backing array longer, one null", {.extraSlots = 1}, ""},
      {"backing array longer, short null run", {.extraSlots = 200}, ""},
      {"backing array longer, long null run", {.extraSlots = 70000}, ""},
      {"records before their references", {.classRecordEveryFrame = true, .extraSlots = 3, .recordsFirst = true}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto expected = Sample(5, c.body);
    auto read = ReadBytes(Build(expected, c.layout));
    ASSERT_NE(read, nullptr);
    // Spare slots must not turn into frames: with 200 extra the array has 205 entries, yet five
    // frames are expected.
    EXPECT_EQ(read->movieFrames, expected.movieFrames);
    EXPECT_EQ(read->colorCameraMode, 3);
    EXPECT_EQ(read->movieFramesVersion, 77);
  }
}

TEST(MovieFormat, OurStreamReadsBackAndNumbersObjectsFromTheRoot) {
  for (int frames : {0, 1, 6}) {
    const auto data = Sample(frames);
    const auto bytes = SerializeMovieData(data);
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    auto read = ReadMovieData(in);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->movieFrames, data.movieFrames);
    // Parses the same bytes into the raw object graph, since reading the movie back would not show
    // ids or the length of the backing array.
    auto graph = nrbf::Read(bytes);
    EXPECT_EQ(graph.rootId, 1);
    EXPECT_EQ(graph.headerId, -1);
    // The parser has to consume the stream to its last byte.
    EXPECT_EQ(graph.size, bytes.size());
    const nrbf::Object* list = graph.Find(3);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->ClassName(), kFrameListClass);
    EXPECT_EQ(list->Member("_items")->object->array.length, ListCapacity(static_cast<size_t>(frames)));
  }
  // The backing array is sized like a list that grows by doubling: none for an empty list, 4 for 3
  // frames, 8 for 5 and 1024 for 900.
  EXPECT_EQ(ListCapacity(0), 0);
  EXPECT_EQ(ListCapacity(3), 4);
  EXPECT_EQ(ListCapacity(5), 8);
  EXPECT_EQ(ListCapacity(900), 1024);
}

TEST(MovieFormat, ARootOfAnotherClassIsNoMovie) {
  // The stream is well formed, so the answer is null and not a FormatError. Callers can tell "not
  // a movie" from "damaged" by this.
  EXPECT_EQ(ReadBytes(Build(Sample(2), {.rootClass = "SomethingElse"})), nullptr);
  std::ostringstream out;
  Writer w(out);
  w.Header(1);
  // Here the root, object 1, is a bare string and has no class or members to look at.
  w.ObjectString(1, "just a string");
  w.MessageEnd();
  EXPECT_EQ(ReadBytes(out.str()), nullptr);
}

TEST(MovieFormat, DamagedStreamsRaiseFormatErrors) {
  const auto good = SerializeMovieData(Sample(2));
  const std::string bytes(good.begin(), good.end());
  // Tries every proper prefix, from the empty stream to the one that lacks just the last byte.
  for (size_t n = 0; n < bytes.size(); ++n) {
    EXPECT_THROW(ReadBytes(bytes.substr(0, n)), nrbf::FormatError) << n;
  }
  // Any single damaged byte gives an error or a movie, never a crash.
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::string damaged = bytes;
    // The mask is not zero, so the byte at i really changes.
    damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
    try {
      // The result is ignored, since a changed byte may still give a readable movie. An exception
      // of another type is not caught here and fails the test.
      ReadBytes(damaged);
    } catch (const nrbf::FormatError&) {
    }
  }

  // Well-formed streams whose objects do not make a movie.
  auto mismatch = [&](std::string_view from, std::string_view to) {
    // Swaps the first match for text of equal length, so length prefixes and the records behind it
    // stay valid and only the meaning changes.
    std::string s = Build(Sample(2), {});
    auto at = s.find(from);
    EXPECT_NE(at, std::string::npos);
    s.replace(at, from.size(), to);
    return s;
  };
  struct Case {
    const char* name;
    std::string stream;
    const char* message;
  };
  std::string tooLarge = Build(Sample(2), {});
  // _size (2) raised to 3 in the list record
  auto sizeAt = tooLarge.find(std::string("\x09\x04\x00\x00\x00\x02\x00\x00\x00", 9));
  ASSERT_NE(sizeAt, std::string::npos);
  // The pattern is a one-byte record tag, the four-byte id 4 and the four-byte size. Offset 5 is
  // thus the low byte of the little-endian size, and the array still holds two.
  tooLarge[sizeAt + 5] = 3;
  // A few bytes that declare two billion frames, all null.
  std::ostringstream hugeOut;
  {
    Writer w(hugeOut);
    w.Header(1);
    w.Library(2, kLibraryName);
    const MemberDef rootMembers[] = {{"movieFrames", MemberTypeInfo::SystemClass(kFrameListClass)}};
    w.ClassWithMembersAndTypes(1, kDataClass, rootMembers, 2);
    w.MemberReference(3);
    const MemberDef listMembers[] = {{"_items", MemberTypeInfo::Class(kFrameArrayClass, 2)},
                                     {"_size", MemberTypeInfo::Primitive(PrimitiveType::Int32)}};
    w.SystemClassWithMembersAndTypes(3, kFrameListClass, listMembers);
    w.MemberReference(4);
    w.Int32(0x7fffffff);
    w.BinaryArraySingle(4, 0x7fffffff, MemberTypeInfo::Class(kFrameClass, 2));
    // One short record stands for all the slots, so the declared length says nothing about the
    // bytes present. The reader has to stop at the first null instead of making room for the
    // declared count.
    w.NullRun(0x7fffffff);
    w.MessageEnd();
  }
  // The frame pattern starts with the name's length, 17, and ends with the member count, 4, which
  // picks the class record out from other mentions of the name. The time stamp pattern changes
  // Single to another four-byte type, so later values keep their places. Its strings need an
  // explicit length because they begin with a zero byte.
  const Case cases[] = {
      {"size beyond the array", tooLarge, "counts 3 frames but its array holds 2"},
      {"two billion null frames", hugeOut.str(), "frame 0 is null"},
      {"frame of another class", mismatch("\x11" "BodyAndImageFrame\x04", "\x11" "BodyAndImageFrome\x04"),
       "frame 0 is not a BodyAndImageFrame"},
      {"time stamp of another type", mismatch(std::string("\x00\x07\x01\x04\x0b", 5), std::string("\x00\x07\x01\x04\x08", 5)),
       "timeStamp is not a Single"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ReadBytes(c.stream);
      ADD_FAILURE() << "accepted";
    } catch (const nrbf::FormatError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(MovieFormat, SharedDataIsCopiedOnlyWithinABudget) {
  // 60000 frames that all share one 4 KiB string: 240 MB of copies from a stream of under 1 MB.
  const std::string body(4096, 'b');
  auto data = Sample(60000, body);
  // Without images, the shared text is the only large data left to copy.
  for (auto& f : data.movieFrames) f.colorFrameData.clear();
  EXPECT_THROW(ReadBytes(Build(data, {.shareStrings = true})), nrbf::FormatError);
  // A few hundred sharing frames are fine.
  data.movieFrames.resize(300);
  auto read = ReadBytes(Build(data, {.shareStrings = true}));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->movieFrames[299].bodyFrameData, body);
}

TEST(MovieFormat, FramesNamedByManySlotsAreChargedAgainstTheBudget) {
  // A list that holds the same frame twice, as a standard writer emits it, reads as it is.
  const auto data = Sample(2);
  // Two frame records and three slots have to give three frames, the last a second copy of frame
  // 0.
  auto read = ReadBytes(Build(data, {.slots = {0, 1, 0}}));
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(read->movieFrames.size(), 3u);
  EXPECT_EQ(read->movieFrames[2], data.movieFrames[0]);
  EXPECT_EQ(read->movieFrames[1], data.movieFrames[1]);

  // A million slots that all name one frame: 5 bytes of stream each, a whole frame each in memory.
  try {
    ReadBytes(Build(Sample(1), {.slots = std::vector<int32_t>(1 << 20, 0)}));
    ADD_FAILURE() << "accepted";
  } catch (const nrbf::FormatError& e) {
    // The wording matters: it shows that the memory budget refused the stream and not some other
    // format check.
    EXPECT_NE(std::string(e.what()).find("frames need more memory than a stream of"), std::string::npos) << e.what();
  }
}

TEST(MovieFormat, FramesViewTheBytesTheirOwnerKeeps) {
  const auto data = Sample(3);
  auto buffer = std::make_shared<std::vector<uint8_t>>(SerializeMovieData(data));
  const std::span<const uint8_t> bytes(*buffer);
  auto read = ReadMovieData(bytes, buffer);
  // The limits are taken before the reset, because the local pointer is empty afterwards. The
  // vector's storage does not move while another owner holds it.
  const auto* begin = buffer->data();
  const auto* end = begin + buffer->size();
  buffer.reset();  // the frames keep the buffer alive
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->movieFrames, data.movieFrames);
  for (const auto& f : read->movieFrames) {
    // Equal bytes would also fit a copy. An address inside the buffer shows that the frame is a
    // view.
    EXPECT_TRUE(f.colorFrameData.data() >= begin && f.colorFrameData.data() + f.colorFrameData.size() <= end);
  }
  // Without an owner every frame gets its own copy.
  auto copied = ReadMovieData(SerializeMovieData(data));
  // The serialized vector was a temporary and is gone by now, so the comparison below reads the
  // frames' own bytes.
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->movieFrames, data.movieFrames);
}

}  // namespace
}  // namespace orvane::movies
