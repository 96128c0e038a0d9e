/*
 * Feeds the NRBF reader streams built with Writer and checks the resulting graph or the exact
 * error. Stream turns a build function into bytes and ReadString parses them; RichStream supplies
 * one valid stream that several tests read whole, in small pieces or cut short. Malformed streams
 * are compared by byte offset and message, and further tests bound nesting and bookkeeping memory.
 * The last test checks the writer alone, on its null runs.
 */
#include "platform/nrbf/NrbfReader.h"
#include "platform/nrbf/NrbfWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <streambuf>

namespace orvane::nrbf {
namespace {

using Build = std::function<void(Writer&)>;

// Writer adds nothing by itself at the end, so a build function that needs a complete stream has
// to call MessageEnd. Leaving it out is how some of the bad streams are made.
std::string Stream(const Build& build) {
  std::ostringstream out;
  Writer w(out);
  build(w);
  return out.str();
}

// The graph's primitive arrays point into these bytes and are not copied, so the string must
// outlive the graph wherever such an array is looked at.
Graph ReadString(const std::string& bytes) {
  return Read(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// The member next names class Point in library 2, so a stream using these members also has to
// define library 2.
const MemberDef kPointMembers[] = {{"x", MemberTypeInfo::Primitive(PrimitiveType::Int32)},
                                   {"name", MemberTypeInfo::String()},
                                   {"next", MemberTypeInfo::Class("Point", 2)}};

// A graph that uses most record forms: a library placed before a nested record, references
// before and after the records they name, metadata reused by ClassWithId, untyped members,
// every null run form, and primitive, object and string arrays.
std::string RichStream() {
  return Stream([](Writer& w) {
    // Names object 1 as the root, which is the Holder record below.
    w.Header(1);
    w.Library(2, "Lib");
    const MemberDef holder[] = {{"points", MemberTypeInfo{BinaryType::ObjectArray, PrimitiveType::None, {}, 0}},
                                {"first", MemberTypeInfo::Class("Point", 2)},
                                {"flag", MemberTypeInfo::Primitive(PrimitiveType::Boolean)},
                                {"ratio", MemberTypeInfo::Primitive(PrimitiveType::Double)},
                                {"letter", MemberTypeInfo::Primitive(PrimitiveType::Char)},
                                {"ints", MemberTypeInfo::PrimitiveArray(PrimitiveType::Int32)},
                                {"names", MemberTypeInfo{BinaryType::StringArray, PrimitiveType::None, {}, 0}}};
    // From here the values follow without names, in the order of the holder list: two references,
    // the flag, the double, the char and two more references.
    w.ClassWithMembersAndTypes(1, "Holder", holder, 2);
    w.MemberReference(3);  // defined later
    w.MemberReference(4);
    w.Byte(1);
    // The length is given because the literal begins with zero bytes, which would end a plain C
    // string at once.
    w.stream().write("\x00\x00\x00\x00\x00\x00\xf8\x3f", 8);  // 1.5
    w.stream().write("\xc3\xa9", 2);                          // U+00E9
    w.MemberReference(6);
    w.MemberReference(7);

    // 600 slots: reference, 1 null, reference, 200 nulls, 397 nulls. The three runs take the three
    // forms: a single null, a count in one byte, and a count in four bytes because 397 is over
    // 255.
    w.BinaryArraySingle(3, 600, MemberTypeInfo::Class("Point", 2));
    w.MemberReference(4);
    w.NullRun(1);
    w.MemberReference(5);
    w.NullRun(200);
    w.NullRun(397);

    w.ClassWithMembersAndTypes(4, "Point", kPointMembers, 2);
    w.Int32(-7);
    w.ObjectString(8, "first");
    // Points forward to the record that follows, so the reader can resolve it only after that one
    // is read.
    w.MemberReference(5);
    // Takes the member names and types from object 4, so only the new id 5 and the values are
    // written.
    w.ClassWithId(5, 4);
    w.Int32(9);
    w.MemberReference(8);  // the same string object again
    w.ObjectNull();

    // Written by hand: record type, id 6, length 2, element type, then the bare values without a
    // record around each.
    w.stream().put(static_cast<char>(RecordType::ArraySinglePrimitive));
    w.Int32(6);
    w.Int32(2);
    w.Byte(static_cast<uint8_t>(PrimitiveType::Int32));
    w.Int32(10);
    w.Int32(-20);

    w.stream().put(static_cast<char>(RecordType::ArraySingleString));
    w.Int32(7);
    w.Int32(3);
    w.ObjectString(9, "a");
    w.ObjectNull();
    w.MemberReference(8);

    // An untyped class and a typed primitive in an object array.
    w.stream().put(static_cast<char>(RecordType::ArraySingleObject));
    // Object 10 is referenced by nothing, so the test has to fetch it by id.
    w.Int32(10);
    w.Int32(1);
    // This form lists member names but no types. The value therefore has to be a record that
    // states its own type, here an Int64 of -1.
    w.stream().put(static_cast<char>(RecordType::ClassWithMembers));
    w.Int32(11);
    w.String("Loose");
    w.Int32(1);
    w.String("v");
    w.Int32(2);
    w.stream().put(static_cast<char>(RecordType::MemberPrimitiveTyped));
    w.Byte(static_cast<uint8_t>(PrimitiveType::Int64));
    w.stream().write("\xff\xff\xff\xff\xff\xff\xff\xff", 8);
    w.MessageEnd();
  });
}

TEST(NrbfReader, ResolvesAGraphOfEveryForm) {
  const std::string bytes = RichStream();
  const std::string input = bytes + "trailing bytes are not read";  // primitive arrays view it
  Graph g = ReadString(input);
  // The graph's size stops after the end record, which lets a caller find what follows the stream.
  EXPECT_EQ(g.size, bytes.size());
  EXPECT_EQ(g.LibraryName(2), "Lib");
  const Object* root = g.Root();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->ClassName(), "Holder");
  EXPECT_EQ(root->Member("flag")->AsBoolean(), true);
  EXPECT_EQ(root->Member("ratio")->AsDouble(), 1.5);
  EXPECT_EQ(root->Member("letter")->bits, 0xE9u);

  const Object* points = root->Member("points")->object;
  ASSERT_NE(points, nullptr);
  EXPECT_EQ(points->array.length, 600);
  // Only the two slots that hold something are stored, while the length still says 600. Element
  // gives null for the others, including the last one, 599.
  ASSERT_EQ(points->elements.size(), 2u);
  EXPECT_EQ(points->Element(1), nullptr);
  EXPECT_EQ(points->Element(599), nullptr);
  const Object* p0 = points->Element(0)->object;
  const Object* p2 = points->Element(2)->object;
  // Both references to object 4 lead to the same Object, so identity is kept and not just equal
  // content.
  EXPECT_EQ(p0, root->Member("first")->object);
  EXPECT_EQ(p0->Member("x")->AsInt32(), -7);
  EXPECT_EQ(p0->Member("next")->object, p2);
  EXPECT_EQ(p2->ClassName(), "Point");  // metadata reused through ClassWithId
  EXPECT_EQ(p2->Member("x")->AsInt32(), 9);
  // Compares pointers: object 8 was written once and referenced again, so both points share one
  // string.
  EXPECT_EQ(p2->Member("name")->object, p0->Member("name")->object);
  EXPECT_EQ(p2->Member("name")->object->text, "first");
  EXPECT_TRUE(p2->Member("next")->IsNull());

  const Object* ints = root->Member("ints")->object;
  // Two Int32 values kept as 8 raw bytes. Index 4 is the lowest byte of the second one, since -20
  // is 0xFFFFFFEC.
  ASSERT_EQ(ints->bytes.size(), 8u);
  EXPECT_EQ(ints->bytes[4], 0xEC);  // -20, little-endian
  const Object* names = root->Member("names")->object;
  EXPECT_EQ(names->Element(0)->object->text, "a");
  EXPECT_EQ(names->Element(1), nullptr);
  EXPECT_EQ(names->Element(2)->object->text, "first");

  const Object* loose = g.Find(10)->Element(0)->object;
  EXPECT_EQ(loose->ClassName(), "Loose");
  // With no types stored, the value's type came from its own record.
  EXPECT_TRUE(loose->classInfo->memberTypes.empty());
  EXPECT_EQ(loose->Member("v")->AsInt64(), -1);
}

// A stream source that cannot seek, handing out a few bytes at a time.
class TrickleBuf : public std::streambuf {
 public:
  // Only underflow is overridden. The base class answers any seek with failure, which is what
  // makes this source unable to seek.
  explicit TrickleBuf(std::string data) : data_(std::move(data)) {}

 protected:
  int_type underflow() override {
    if (pos_ >= data_.size()) return traits_type::eof();
    // Three bytes at a time is less than one Int32, so values are split across refills.
    size_t n = std::min<size_t>(3, data_.size() - pos_);
    char* p = data_.data() + pos_;
    // The get area points straight into data_, so the string must not change while the buffer is
    // being read.
    setg(p, p, p + n);
    pos_ += n;
    // Converts through unsigned char, so a byte of 0xff is not mistaken for the end of the stream.
    return traits_type::to_int_type(*p);
  }

 private:
  std::string data_;
  size_t pos_ = 0;
};

TEST(NrbfReader, ReadsFromStreamsThatCannotSeek) {
  TrickleBuf buf(RichStream());
  std::istream in(&buf);
  Graph g = Read(in);
  EXPECT_EQ(g.Root()->Member("first")->object->Member("name")->object->text, "first");

  // A length that claims more than arrives fails as truncated without waiting for it in memory.
  TrickleBuf huge(Stream([](Writer& w) {
    w.Header(1);
    w.stream().put(static_cast<char>(RecordType::ArraySinglePrimitive));
    w.Int32(1);
    // Claims 2000000000 * 8 bytes, 16 GB, while only 4 follow.
    w.Int32(2000000000);
    w.Byte(static_cast<uint8_t>(PrimitiveType::Int64));
    w.Int32(5);
  }));
  std::istream hugeIn(&huge);
  EXPECT_THROW(Read(hugeIn), FormatError);
}

TEST(NrbfReader, EveryTruncationIsAnErrorAtOrBeforeTheEnd) {
  const std::string bytes = RichStream();
  // The longest prefix lacks just the end record, so even a stream with all its objects present
  // must be refused without it.
  for (size_t n = 0; n < bytes.size(); ++n) {
    try {
      ReadString(bytes.substr(0, n));
      ADD_FAILURE() << "prefix of " << n << " bytes was accepted";
    } catch (const FormatError& e) {
      // The reported position may not lie beyond the bytes that were there. With n = 0 it has to
      // be 0.
      EXPECT_LE(e.offset(), n) << e.what();
    }
  }
}

// One malformed stream with the byte offset its error must report, counted from the start of the
// stream, and a part of the expected message.
struct BadStream {
  const char* name;
  Build build;
  uint64_t offset;
  const char* message;
};

// The header takes 17 bytes (type and four Int32) and the library 9 (type, id, length byte, three
// letters), so whatever comes next starts at byte 26.
void Head(Writer& w) {
  w.Header(1);
  w.Library(2, "Lib");
}

// Takes 45 bytes: after Head the values begin at 26 + 45 = 71, and what follows the first Int32 is
// at 75.
void PointHeader(Writer& w, int32_t id) { w.ClassWithMembersAndTypes(id, "Point", kPointMembers, 2); }

TEST(NrbfReader, MalformedStreamsGiveClearErrorsWithOffsets) {
  const BadStream cases[] = {
      {"no header", [](Writer& w) { w.MessageEnd(); }, 0, "does not start with a header"},
      {"version", [](Writer& w) {
         // The header by hand: record type 0, root id 1, header id -1, then major version 2 and
         // minor version 0.
         w.stream().put(0);
         w.Int32(1);
         w.Int32(-1);
         w.Int32(2);
         w.Int32(0);
       }, 0, "unsupported format version 2.0"},
      {"unknown record", [](Writer& w) { Head(w); w.Byte(99); }, 26, "record type 99"},
      {"null at top level", [](Writer& w) { Head(w); w.ObjectNull(); }, 26, "record type 10"},
      {"root missing", [](Writer& w) { Head(w); w.ObjectString(5, "x"); w.MessageEnd(); }, 1,
       "root object id 1 is never defined"},
      {"duplicate id", [](Writer& w) { Head(w); w.ObjectString(1, "x"); w.ObjectString(1, "y"); w.MessageEnd(); },
       33, "object id 1 is used twice"},
      {"dangling reference", [](Writer& w) {
         Head(w);
         PointHeader(w, 1);
         w.Int32(0);
         // Nothing defines object 42. That is known only at the end, yet the error has to name the
         // reference's own position, 75.
         w.MemberReference(42);
         w.ObjectNull();
         w.MessageEnd();
       }, 75, "object id 42"},
      {"unknown metadata", [](Writer& w) { Head(w); w.ClassWithId(1, 7); }, 26, "unknown metadata id 7"},
      {"undefined library", [](Writer& w) {
         // No library record here. The header's 17 bytes and 37 of the class record lead to byte
         // 54, where the type of next mentions library 2 for the first time.
         w.Header(1);
         PointHeader(w, 1);
         w.Int32(0);
         w.ObjectNull();
         w.ObjectNull();
         w.MessageEnd();
       }, 54, "library id 2 is never defined"},
      {"duplicate library", [](Writer& w) { Head(w); w.Library(2, "Other"); }, 26, "library id 2 is defined twice"},
      {"null run in a member", [](Writer& w) {
         Head(w);
         PointHeader(w, 1);
         w.Int32(0);
         w.NullRun(2);
       }, 75, "run of nulls stands in a class member"},
      {"null run overruns", [](Writer& w) {
         Head(w);
         w.BinaryArraySingle(1, 3, MemberTypeInfo::Class("Point", 2));
         w.ObjectNull();
         // One of the three slots is already used, so 2 remain. The run starts at 26 + 25 for the
         // array header + 1 for the null = 52.
         w.NullRun(3);
       }, 52, "run of 3 nulls overruns the array's 2 remaining slots"},
      {"empty null run", [](Writer& w) {
         Head(w);
         w.BinaryArraySingle(1, 3, MemberTypeInfo::Class("Point", 2));
         // Bytes are written directly because NullRun(0) writes nothing.
         w.Byte(static_cast<uint8_t>(RecordType::ObjectNullMultiple256));
         w.Byte(0);
       }, 51, "invalid null run length 0"},
      {"negative length", [](Writer& w) {
         Head(w);
         w.Byte(static_cast<uint8_t>(RecordType::ArraySingleObject));
         w.Int32(1);
         w.Int32(-1);
       }, 26, "negative array length -1"},
      {"array larger than the input", [](Writer& w) {
         Head(w);
         w.Byte(static_cast<uint8_t>(RecordType::ArraySinglePrimitive));
         w.Int32(1);
         // The check has to come before any memory is taken: the claim is about 16 GB of doubles
         // with 4 bytes left.
         w.Int32(0x7fffffff);
         w.Byte(static_cast<uint8_t>(PrimitiveType::Double));
         w.Int32(0);
       }, 36, "needs more bytes than the 4 that remain"},
      {"member count larger than the input", [](Writer& w) {
         Head(w);
         w.Byte(static_cast<uint8_t>(RecordType::SystemClassWithMembersAndTypes));
         w.Int32(1);
         w.String("C");
         // Reported at 37, just after the count: 26 + type 1 + id 4 + name 2 + count 4.
         w.Int32(1000000);
       }, 37, "member names of 1000000"},
      {"rank product too large", [](Writer& w) {
         Head(w);
         w.Byte(static_cast<uint8_t>(RecordType::BinaryArray));
         w.Int32(1);
         w.Byte(static_cast<uint8_t>(BinaryArrayType::Rectangular));
         w.Int32(2);
         // 0x10000 * 0x10000 is 2^32, which becomes 0 in 32 bits. The product has to be formed in
         // a wider type for the refusal to work.
         w.Int32(0x10000);
         w.Int32(0x10000);
       }, 26, "more elements than an array can hold"},
      {"string length prefix", [](Writer& w) {
         Head(w);
         w.Byte(static_cast<uint8_t>(RecordType::BinaryObjectString));
         w.Int32(1);
         // Each byte carries 7 bits of the length, lowest first, and its top bit says that another
         // follows. Five such bytes give 35 set bits, more than an Int32 length can hold.
         w.stream().write("\xff\xff\xff\xff\x7f", 5);
       }, 31, "invalid length prefix"},
      {"binary type", [](Writer& w) {
         Head(w);
         w.Byte(static_cast<uint8_t>(RecordType::SystemClassWithMembersAndTypes));
         w.Int32(1);
         w.String("C");
         w.Int32(1);
         w.String("m");
         // The type byte comes after all the names: 26 + 1 + 4 + 2 + 4 + 2 = 39.
         w.Byte(9);
       }, 39, "invalid binary type 9"},
      {"primitive type", [](Writer& w) {
         Head(w);
         w.Byte(static_cast<uint8_t>(RecordType::ArraySinglePrimitive));
         w.Int32(1);
         w.Int32(1);
         w.Byte(static_cast<uint8_t>(PrimitiveType::String));
       }, 35, "invalid primitive type 18"},
      {"message end in a member", [](Writer& w) {
         Head(w);
         PointHeader(w, 1);
         w.Int32(0);
         w.MessageEnd();
       }, 75, "record type 11 cannot stand in a value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ReadString(Stream(c.build));
      ADD_FAILURE() << "accepted";
    } catch (const FormatError& e) {
      EXPECT_EQ(e.offset(), c.offset) << e.what();
      EXPECT_NE(e.detail().find(c.message), std::string::npos) << e.what();
      // The text of what() has to give the offset too, for callers that only log it.
      EXPECT_NE(std::string(e.what()).find("at byte " + std::to_string(c.offset)), std::string::npos);
    }
  }
}

TEST(NrbfReader, NestingIsBounded) {
  // Builds depth + 1 boxes, each one the inner value of the box before. Class records have no end
  // mark, so a single null closes the innermost.
  auto nested = [](int depth) {
    return Stream([depth](Writer& w) {
      Head(w);
      const MemberDef member[] = {{"inner", MemberTypeInfo::Class("Box", 2)}};
      w.ClassWithMembersAndTypes(1, "Box", member, 2);
      // The ids run downward from -2, so none repeats the 1 of the outer box, whose layout they
      // all reuse.
      for (int i = 0; i < depth; ++i) w.ClassWithId(-2 - i, 1);
      w.ObjectNull();
      w.MessageEnd();
    });
  };
  Graph ok = ReadString(nested(100));
  EXPECT_EQ(ok.Root()->Member("inner")->object->Member("inner")->object->ClassName(), "Box");
  // A level takes 9 bytes (type, id, metadata id), so a stream under 1 MB can ask for 100000 of
  // them. It must end in an error, not in an exhausted stack.
  EXPECT_THROW(ReadString(nested(100000)), FormatError);
  // A span of length 0 checks that empty input is refused as a format error.
  EXPECT_THROW(Read(std::span(reinterpret_cast<const uint8_t*>(nested(20).data()), 0)), FormatError);
}

TEST(NrbfReader, BookkeepingMemoryIsBoundedByTheStreamSize) {
  // 5000 empty strings and 5000 references to them: 6 and 5 bytes each, but a few hundred bytes
  // of records apiece.
  const std::string tiny = Stream([](Writer& w) {
    Head(w);
    w.stream().put(static_cast<char>(RecordType::ArraySingleObject));
    w.Int32(1);
    w.Int32(5000);
    // The references come first, so all 5000 are still unresolved when the strings begin.
    for (int i = 0; i < 5000; ++i) w.MemberReference(10 + i);
    for (int i = 0; i < 5000; ++i) w.ObjectString(10 + i, "");
    w.MessageEnd();
  });
  // Under the default limits the same stream is accepted, so the refusal below comes from the
  // tight ones.
  EXPECT_EQ(ReadString(tiny).Root()->elements.size(), 5000u);
  const Limits tight{.memoryAllowance = 64 << 10, .memoryPerByte = 8};
  try {
    Read(std::span(reinterpret_cast<const uint8_t*>(tiny.data()), tiny.size()), tight);
    ADD_FAILURE() << "accepted";
  } catch (const FormatError& e) {
    // The reader stops on the way and not after it has built the whole graph.
    EXPECT_LT(e.offset(), tiny.size());
    EXPECT_NE(e.detail().find("more memory than a stream of"), std::string::npos) << e.what();
  }
  // Library records are bookkeeping too: 5000 of 6 bytes each.
  const std::string libraries = Stream([](Writer& w) {
    w.Header(1);
    for (int i = 0; i < 5000; ++i) w.Library(10 + i, "");
    w.ObjectString(1, "");
    w.MessageEnd();
  });
  // Shows the stream is well formed before the tight limits are tried on it.
  EXPECT_EQ(ReadString(libraries).libraries.size(), 5000u);
  EXPECT_THROW(Read(std::span(reinterpret_cast<const uint8_t*>(libraries.data()), libraries.size()), tight),
               FormatError);
  // Payload bytes are not bookkeeping: one large array reads within the same limits.
  const std::string large = Stream([](Writer& w) {
    Head(w);
    // One record with 1 MiB of payload, far above the 64 KB allowance.
    w.ArraySinglePrimitive(1, std::vector<uint8_t>(1 << 20, 7));
    w.MessageEnd();
  });
  EXPECT_EQ(Read(std::span(reinterpret_cast<const uint8_t*>(large.data()), large.size()), tight).Root()->bytes.size(),
            1u << 20);
}

TEST(NrbfWriter, NullRunsUseTheShortestForm) {
  struct Case {
    int64_t count;
    std::string bytes;
  };
  // Up to 255 the count fits in one byte after 0x0d; from 256 it takes four bytes after 0x0e,
  // lowest first: 70000 is 0x11170, written 70 11 01 00. Literals with zero bytes inside need
  // their length given, or the string would end early.
  const Case cases[] = {
      {0, ""},
      {1, "\x0a"},
      {2, std::string("\x0d\x02", 2)},
      {255, "\x0d\xff"},
      {256, std::string("\x0e\x00\x01\x00\x00", 5)},
      {70000, std::string("\x0e\x70\x11\x01\x00", 5)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Stream([&](Writer& w) { w.NullRun(c.count); }), c.bytes) << c.count;
  }
}

}  // namespace
}  // namespace orvane::nrbf
