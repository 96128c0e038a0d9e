/*
 * Parses a .NET binary serialization stream into an object graph in one forward pass, then links
 * references in a second step. Input supplies bytes from a span or an istream and tracks the
 * offset; Parser reads records from it recursively and fills the graph that Run finally moves out.
 * References and library uses may precede their definitions, so they are queued and checked after
 * the end record. Counts are held against the bytes that remain, where known, and bookkeeping
 * against a budget. The accessors near the end read the finished graph.
 */
#include "platform/nrbf/NrbfReader.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace orvane::nrbf {
namespace {

constexpr size_t kChunk = 1 << 16;
// A .NET array has at most 32 dimensions.
constexpr int32_t kMaxRank = 32;
// An object with its share of the object list and the id index.
constexpr uint64_t kObjectCost = sizeof(Object) + 64;
// A library's entry in the library map.
constexpr uint64_t kLibraryCost = sizeof(std::pair<const int32_t, std::string>) + 32;

// Byte source over a memory span or an istream (read through a buffer). `Remaining()` is
// exact for spans and seekable streams and unknown (-1) otherwise.
class Input {
 public:
  // The whole span is the window and nothing lies behind it, so streamLeft_ is 0 and Remaining()
  // is exact.
  explicit Input(std::span<const uint8_t> data) : cur_(data.data()), end_(data.data() + data.size()), streamLeft_(0) {}

  // Measures the rest of the stream by seeking to its end and back. A stream that cannot seek
  // keeps streamLeft_ at -1, and the final clear() drops the failure flags of the attempt, without
  // which every later read would fail. Offsets count from where the stream stood, not from its
  // beginning.
  explicit Input(std::istream& in) : in_(&in) {
    auto start = in.tellg();
    if (start != std::streampos(-1)) {
      in.seekg(0, std::ios::end);
      auto end = in.tellg();
      in.clear();
      in.seekg(start);
      if (end != std::streampos(-1) && in) streamLeft_ = static_cast<int64_t>(end - start);
    }
    in.clear();
  }

  // With one full chunk of 65536 bytes used up and 10 bytes taken from the next, this gives 65546.
  uint64_t Offset() const { return consumed_ + static_cast<uint64_t>(cur_ - windowStart_); }

  // Bytes that remain, or -1 when the stream does not tell.
  int64_t Remaining() const {
    if (streamLeft_ < 0) return -1;
    // streamLeft_ excludes what is already in the window, so both parts are added.
    return static_cast<int64_t>(end_ - cur_) + streamLeft_;
  }

  // Fails early when `count` items of at least `minSize` bytes each cannot fit in what remains.
  void Require(uint64_t count, uint64_t minSize, const char* what) const {
    int64_t left = Remaining();
    if (left < 0) return;
    // Dividing avoids the overflow that count * minSize could have. With 100 bytes left and items
    // of 8, the quotient is 12, so 12 items pass and 13 are refused.
    if (minSize != 0 && count > static_cast<uint64_t>(left) / minSize) {
      throw FormatError(Offset(), fmt::format("{} of {} needs more bytes than the {} that remain", what, count, left));
    }
  }

  void Read(void* dst, size_t n, const char* what) {
    auto* out = static_cast<uint8_t*>(dst);
    while (n > 0) {
      // A value may straddle two chunks, so the copy goes on after each refill until n bytes are
      // there.
      if (cur_ == end_ && !Fill()) throw Truncated(what);
      size_t take = std::min(n, static_cast<size_t>(end_ - cur_));
      std::memcpy(out, cur_, take);
      cur_ += take;
      out += take;
      n -= take;
    }
  }

  uint8_t U8(const char* what) {
    if (cur_ == end_ && !Fill()) throw Truncated(what);
    return *cur_++;
  }

  // Puts a little-endian number together from its highest byte down: the bytes 01 02 give (2 << 8)
  // | 1 = 513. The size must not exceed 8, the length of the local buffer.
  uint64_t UInt(int size, const char* what) {
    uint8_t b[8];
    Read(b, static_cast<size_t>(size), what);
    uint64_t v = 0;
    for (int i = size - 1; i >= 0; --i) v = (v << 8) | b[i];
    return v;
  }

  int32_t I32(const char* what) { return static_cast<int32_t>(static_cast<uint32_t>(UInt(4, what))); }

  // Appends `n` bytes; storage grows only with the bytes that actually arrive.
  template <typename Container>
  void Append(Container& out, uint64_t n, const char* what) {
    Require(n, 1, what);
    // Reserving is fine only when Remaining() is known, as Require has then shown that n bytes
    // exist. Otherwise n is just a claim of the stream, and the container grows chunk by chunk.
    if (Remaining() >= 0) out.reserve(out.size() + n);
    while (n > 0) {
      if (cur_ == end_ && !Fill()) throw Truncated(what);
      size_t take = static_cast<size_t>(std::min<uint64_t>(n, static_cast<uint64_t>(end_ - cur_)));
      out.insert(out.end(), cur_, cur_ + take);
      cur_ += take;
      n -= take;
    }
  }

  // The next `n` bytes of a memory input, without copying them.
  std::span<const uint8_t> View(uint64_t n, const char* what) {
    // Valid only when InMemory() holds. With a stream, the window would be overwritten by the next
    // Fill() and Require might not have checked the length. The view lives as long as the caller's
    // data.
    Require(n, 1, what);
    std::span<const uint8_t> view(cur_, static_cast<size_t>(n));
    cur_ += n;
    return view;
  }
  bool InMemory() const { return in_ == nullptr; }

  FormatError Truncated(const char* what) const {
    return FormatError(Offset(), fmt::format("stream ends inside {}", what));
  }

 private:
  bool Fill() {
    if (!in_) return false;
    // Runs only when the window is used up. Its length must be added before the pointers are
    // reset, or Offset() would jump back. A span input never refills and so reports the end at
    // once.
    consumed_ += static_cast<uint64_t>(cur_ - windowStart_);
    buffer_.resize(kChunk);
    in_->read(reinterpret_cast<char*>(buffer_.data()), static_cast<std::streamsize>(buffer_.size()));
    auto got = static_cast<size_t>(in_->gcount());
    windowStart_ = cur_ = buffer_.data();
    end_ = cur_ + got;
    // Clamped at 0 because a stream can deliver more than was measured at the start, and a
    // negative value would mean an unknown length.
    if (streamLeft_ >= 0) streamLeft_ = std::max<int64_t>(0, streamLeft_ - static_cast<int64_t>(got));
    return got > 0;
  }

  std::istream* in_ = nullptr;
  std::vector<uint8_t> buffer_;
  const uint8_t* cur_ = nullptr;
  const uint8_t* end_ = nullptr;
  // Copies cur_, so it must stay declared after it: members are initialized in declaration order.
  const uint8_t* windowStart_ = cur_;
  uint64_t consumed_ = 0;
  int64_t streamLeft_ = -1;
};

enum class Place { Member, Element };

// One value read in a member or element position; `nulls` counts the slots a null record covers.
struct Slot {
  Value value;
  int64_t nulls = 0;
};

// Good for one Run(), which moves the graph out. The Input must outlive the parser, which keeps a
// reference to it.
class Parser {
 public:
  Parser(Input& in, const Limits& limits) : in_(in), limits_(limits) {}

  // Reads the 17 header bytes, then top-level records until MessageEnd. Nested objects are
  // consumed inside ReadObject, so this loop sees only records that no other record contains. Any
  // fault leaves by exception and the partial graph is dropped.
  Graph Run() {
    uint64_t at = in_.Offset();
    if (in_.U8("the header record") != static_cast<uint8_t>(RecordType::SerializedStreamHeader)) {
      throw FormatError(at, "the stream does not start with a header record");
    }
    graph_.rootId = in_.I32("the header");
    graph_.headerId = in_.I32("the header");
    graph_.majorVersion = in_.I32("the header");
    graph_.minorVersion = in_.I32("the header");
    if (graph_.majorVersion != 1 || graph_.minorVersion != 0) {
      throw FormatError(at, fmt::format("unsupported format version {}.{}", graph_.majorVersion, graph_.minorVersion));
    }
    for (;;) {
      at = in_.Offset();
      auto type = static_cast<RecordType>(in_.U8("a record type"));
      if (type == RecordType::MessageEnd) break;
      if (type == RecordType::BinaryLibrary) {
        ReadLibrary(at);
        continue;
      }
      if (!IsObjectRecord(type)) {
        throw FormatError(at, fmt::format("record type {} cannot stand at the top level", static_cast<int>(type)));
      }
      ReadObject(type, at, 0);
    }
    // Counts up to and including the end record; what follows is not parsed. With an istream, the
    // buffer may already have taken bytes beyond this point from it.
    graph_.size = in_.Offset();
    Resolve();
    graph_.bookkeeping = used_;
    return std::move(graph_);
  }

 private:
  // Names a slot by owner and index instead of by address, because an owner's elements vector may
  // move its values while it grows. The owner itself stays put, as the graph holds it through a
  // unique_ptr.
  struct PendingReference {
    Object* owner;
    bool element;
    size_t index;
    uint64_t offset;
  };

  static bool IsObjectRecord(RecordType type) {
    switch (type) {
      case RecordType::ClassWithId:
      case RecordType::SystemClassWithMembers:
      case RecordType::ClassWithMembers:
      case RecordType::SystemClassWithMembersAndTypes:
      case RecordType::ClassWithMembersAndTypes:
      case RecordType::BinaryObjectString:
      case RecordType::BinaryArray:
      case RecordType::ArraySinglePrimitive:
      case RecordType::ArraySingleObject:
      case RecordType::ArraySingleString:
        return true;
      default:
        return false;
    }
  }

  std::string ReadString(const char* what) {
    uint64_t at = in_.Offset();
    uint32_t length = 0;
    // The length comes in groups of 7 bits, lowest first, with the top bit saying that more
    // follow. The bytes AC 02 give 0x2C + (2 << 7) = 44 + 256 = 300.
    for (int i = 0;; ++i) {
      uint8_t b = in_.U8(what);
      // The fifth byte may supply only bits 28 to 30 and may not continue. This ends the loop
      // after at most five bytes and keeps the shift at 28 or less.
      if (i == 4 && (b & 0xF8) != 0) throw FormatError(at, fmt::format("invalid length prefix of {}", what));
      length |= static_cast<uint32_t>(b & 0x7F) << (7 * i);
      if ((b & 0x80) == 0) break;
    }
    if (length > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
      throw FormatError(at, fmt::format("invalid length prefix of {}", what));
    }
    std::string text;
    in_.Append(text, length, what);
    return text;
  }

  Object* NewObject(ObjectKind kind, int32_t id, uint64_t at) {
    // Charged before the allocation. Objects enter the list before their contents are read, so a
    // container precedes what is nested in it.
    Charge(kObjectCost);
    auto owned = std::make_unique<Object>();
    Object* obj = owned.get();
    obj->kind = kind;
    obj->id = id;
    obj->offset = at;
    // Only positive ids are indexed and must be unique. Others, such as the 0 given to Decimal
    // texts, stay in the object list but cannot be the target of a reference.
    if (id > 0 && !graph_.byId.emplace(id, obj).second) {
      throw FormatError(at, fmt::format("object id {} is used twice", id));
    }
    graph_.objects.push_back(std::move(owned));
    return obj;
  }

  // Accounts for `bytes` of bookkeeping memory before they are allocated.
  void Charge(uint64_t bytes) {
    // The total only grows, and the allowance is asked for anew at each call with the bytes read
    // so far. Code that adds per-record storage should charge it here first.
    used_ += bytes;
    const uint64_t read = in_.Offset();
    if (used_ > limits_.Budget(read)) {
      throw FormatError(read, fmt::format("records need more memory than a stream of {} bytes may use", read));
    }
  }

  void UseLibrary(int32_t id, uint64_t at) {
    // The library may be defined later in the stream, so the id is only noted here and checked in
    // Resolve().
    Charge(sizeof(std::pair<int32_t, uint64_t>));
    libraryUses_.emplace_back(id, at);
  }

  void ReadLibrary(uint64_t at) {
    Charge(kLibraryCost);
    int32_t id = in_.I32("a library record");
    std::string name = ReadString("a library name");
    if (!graph_.libraries.emplace(id, std::move(name)).second) {
      throw FormatError(at, fmt::format("library id {} is defined twice", id));
    }
  }

  MemberTypeInfo ReadTypeInfo(BinaryType type, const char* what) {
    MemberTypeInfo info;
    info.binaryType = type;
    // What follows a type code depends on it: a primitive code, a class name, or a class name with
    // a library id. The kinds under default carry nothing more, and reading a byte for them would
    // shift all that follows.
    switch (type) {
      case BinaryType::Primitive:
      case BinaryType::PrimitiveArray: {
        uint64_t at = in_.Offset();
        info.primitiveType = static_cast<PrimitiveType>(in_.U8(what));
        if (!IsRawPrimitive(info.primitiveType)) {
          throw FormatError(at, fmt::format("invalid primitive type {} in {}", static_cast<int>(info.primitiveType), what));
        }
        break;
      }
      case BinaryType::SystemClass:
        info.className = ReadString(what);
        break;
      case BinaryType::Class: {
        info.className = ReadString(what);
        uint64_t at = in_.Offset();
        info.libraryId = in_.I32(what);
        UseLibrary(info.libraryId, at);
        break;
      }
      default:
        break;
    }
    return info;
  }

  BinaryType ReadBinaryType(const char* what) {
    uint64_t at = in_.Offset();
    uint8_t code = in_.U8(what);
    if (code > static_cast<uint8_t>(BinaryType::PrimitiveArray)) {
      throw FormatError(at, fmt::format("invalid binary type {} in {}", static_cast<int>(code), what));
    }
    return static_cast<BinaryType>(code);
  }

  // A raw (untagged) primitive value.
  Value ReadPrimitive(PrimitiveType type) {
    // The bits are stored without sign extension, so an Int16 of -1 is kept as 0xFFFF; AsInt64
    // restores the sign. A Decimal is text in the stream and becomes a string object of its own,
    // reached through v.object.
    Value v;
    v.kind = Value::Kind::Primitive;
    v.primitiveType = type;
    const char* what = PrimitiveTypeName(type);
    if (int size = PrimitiveSize(type)) {
      v.bits = in_.UInt(size, what);
    } else if (type == PrimitiveType::Char) {
      v.bits = ReadChar();
    } else if (type == PrimitiveType::Decimal) {
      uint64_t at = in_.Offset();
      Object* text = NewObject(ObjectKind::String, 0, at);
      text->text = ReadString("a Decimal value");
      v.object = text;
    } else {
      throw FormatError(in_.Offset(), fmt::format("primitive type {} has no value form", static_cast<int>(type)));
    }
    return v;
  }

  // One UTF-8 encoded character; malformed sequences give U+FFFD.
  uint32_t ReadChar(std::string* utf8 = nullptr) {
    uint8_t lead = in_.U8("a Char value");
    if (utf8) utf8->push_back(static_cast<char>(lead));
    // The lead byte tells how many bytes follow, -1 marking one that cannot start a character.
    // When utf8 is given, it receives the raw bytes as they are read, malformed ones included.
    int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
    if (extra < 0) return 0xFFFD;
    // The mask keeps the payload of the lead byte. For E2 82 AC, extra is 2 and the mask 0x0F,
    // giving 2; the next bytes make it 130 and then 8364, which is U+20AC.
    uint32_t cp = extra == 0 ? lead : (lead & (0x3F >> extra));
    for (int i = 0; i < extra; ++i) {
      uint8_t b = in_.U8("a Char value");
      if (utf8) utf8->push_back(static_cast<char>(b));
      if ((b & 0xC0) != 0x80) return 0xFFFD;
      cp = (cp << 6) | (b & 0x3F);
    }
    return cp;
  }

  void ReadPrimitiveElements(Object* obj, PrimitiveType type, int64_t count) {
    // Fixed-size elements stay raw little-endian bytes, Char elements raw UTF-8, and Decimal
    // elements go to texts. Users of bytes must therefore look at the element type first.
    if (int size = PrimitiveSize(type)) {
      in_.Require(static_cast<uint64_t>(count), static_cast<uint64_t>(size), "array elements");
      // Cannot overflow: count is at most the int32 maximum and size at most 8. Three Int32
      // elements give 12 bytes.
      const uint64_t n = static_cast<uint64_t>(count) * static_cast<uint64_t>(size);
      if (in_.InMemory()) {
        obj->bytes = in_.View(n, "array elements");
      } else {
        in_.Append(obj->storage, n, "array elements");
        // The span points into the object's own storage, so storage must not change after this.
        obj->bytes = obj->storage;
      }
    } else if (type == PrimitiveType::Char) {
      in_.Require(static_cast<uint64_t>(count), 1, "array elements");
      std::string utf8;
      // The byte length of Char elements is not known beforehand, so each one is decoded just to
      // find where it ends.
      for (int64_t i = 0; i < count; ++i) ReadChar(&utf8);
      obj->storage.assign(utf8.begin(), utf8.end());
      obj->bytes = obj->storage;
    } else if (type == PrimitiveType::Decimal) {
      in_.Require(static_cast<uint64_t>(count), 1, "array elements");
      for (int64_t i = 0; i < count; ++i) {
        Charge(sizeof(std::string));
        obj->texts.push_back(ReadString("a Decimal value"));
      }
    } else {
      throw FormatError(in_.Offset(), fmt::format("primitive type {} has no value form", static_cast<int>(type)));
    }
  }

  // A value in a member or element position: a reference, a null record, a tagged primitive or an
  // object written in place (library records before it are taken as they come).
  Slot ReadValue(Place place, int depth) {
    // Checked on entry, as each nested object costs several stack frames. Objects at the top level
    // have depth 0 and the values inside them depth 1.
    if (depth > limits_.maxDepth) {
      throw FormatError(in_.Offset(), fmt::format("records nested deeper than {}", limits_.maxDepth));
    }
    for (;;) {
      uint64_t at = in_.Offset();
      auto type = static_cast<RecordType>(in_.U8("a record type"));
      Slot slot;
      switch (type) {
        case RecordType::BinaryLibrary:
          ReadLibrary(at);
          continue;
        case RecordType::MemberReference: {
          int32_t id = in_.I32("a reference");
          if (id <= 0) throw FormatError(at, fmt::format("reference to invalid object id {}", id));
          slot.value.kind = Value::Kind::Object;
          // Only the id is kept; the object pointer is filled in by Resolve(). The caller has to
          // queue the slot with AddPending, since only it knows where the value will be stored.
          slot.value.referenceId = id;
          return slot;
        }
        case RecordType::ObjectNull:
          slot.nulls = 1;
          return slot;
        case RecordType::ObjectNullMultiple256:
        case RecordType::ObjectNullMultiple: {
          // A member is exactly one slot, so only the single null record fits there. In an array,
          // a run covers several slots at once.
          if (place == Place::Member) throw FormatError(at, "a run of nulls stands in a class member");
          slot.nulls = type == RecordType::ObjectNullMultiple256 ? in_.U8("a null run") : in_.I32("a null run");
          // A run of 0 would look like a non-null value to ReadElements, which tests nulls > 0.
          if (slot.nulls <= 0) throw FormatError(at, fmt::format("invalid null run length {}", slot.nulls));
          return slot;
        }
        case RecordType::MemberPrimitiveTyped: {
          uint64_t typeAt = in_.Offset();
          auto prim = static_cast<PrimitiveType>(in_.U8("a typed primitive"));
          if (!IsRawPrimitive(prim)) {
            throw FormatError(typeAt, fmt::format("invalid primitive type {}", static_cast<int>(prim)));
          }
          slot.value = ReadPrimitive(prim);
          return slot;
        }
        default:
          if (!IsObjectRecord(type)) {
            throw FormatError(at, fmt::format("record type {} cannot stand in a value", static_cast<int>(type)));
          }
          slot.value.kind = Value::Kind::Object;
          slot.value.object = ReadObject(type, at, depth);
          return slot;
      }
    }
  }

  void AddPending(Object* owner, bool element, size_t index, uint64_t at) {
    Charge(sizeof(PendingReference));
    pending_.push_back({owner, element, index, at});
  }

  Object* ReadObject(RecordType type, uint64_t at, int depth) {
    switch (type) {
      case RecordType::BinaryObjectString: {
        int32_t id = in_.I32("a string record");
        Object* obj = NewObject(ObjectKind::String, id, at);
        obj->text = ReadString("a string");
        return obj;
      }
      case RecordType::ArraySinglePrimitive: {
        int32_t id = in_.I32("an array record");
        int32_t length = ReadLength("array length", at);
        uint64_t typeAt = in_.Offset();
        auto prim = static_cast<PrimitiveType>(in_.U8("an array record"));
        if (!IsRawPrimitive(prim)) {
          throw FormatError(typeAt, fmt::format("invalid primitive type {}", static_cast<int>(prim)));
        }
        Object* obj = NewObject(ObjectKind::PrimitiveArray, id, at);
        obj->array.lengths = {length};
        obj->array.length = length;
        obj->array.elementType = MemberTypeInfo::Primitive(prim);
        ReadPrimitiveElements(obj, prim, length);
        return obj;
      }
      case RecordType::ArraySingleObject:
      case RecordType::ArraySingleString: {
        int32_t id = in_.I32("an array record");
        int32_t length = ReadLength("array length", at);
        Object* obj = NewObject(ObjectKind::Array, id, at);
        obj->array.lengths = {length};
        obj->array.length = length;
        obj->array.elementType.binaryType =
            type == RecordType::ArraySingleString ? BinaryType::String : BinaryType::Object;
        ReadElements(obj, depth);
        return obj;
      }
      case RecordType::BinaryArray:
        return ReadBinaryArray(at, depth);
      default:
        return ReadClass(type, at, depth);
    }
  }

  int32_t ReadLength(const char* what, uint64_t at) {
    int32_t length = in_.I32(what);
    if (length < 0) throw FormatError(at, fmt::format("negative {} {}", what, length));
    return length;
  }

  Object* ReadBinaryArray(uint64_t at, int depth) {
    int32_t id = in_.I32("an array record");
    uint64_t typeAt = in_.Offset();
    uint8_t arrayType = in_.U8("an array record");
    if (arrayType > static_cast<uint8_t>(BinaryArrayType::RectangularOffset)) {
      throw FormatError(typeAt, fmt::format("invalid array type {}", static_cast<int>(arrayType)));
    }
    ArrayInfo info;
    info.arrayType = static_cast<BinaryArrayType>(arrayType);
    int32_t rank = in_.I32("an array rank");
    if (rank < 1 || rank > kMaxRank) throw FormatError(at, fmt::format("invalid array rank {}", rank));
    // The total is the product of all dimensions, tested after each factor so that it cannot run
    // away. Dimensions 65536 and 32768 give 2147483648, one more than allowed, while a dimension
    // of 0 makes the array empty.
    info.length = 1;
    for (int32_t i = 0; i < rank; ++i) {
      int32_t length = ReadLength("array length", at);
      info.lengths.push_back(length);
      info.length *= length;
      if (info.length > std::numeric_limits<int32_t>::max()) {
        throw FormatError(at, "array has more elements than an array can hold");
      }
    }
    // Only the offset kinds store lower bounds, one for each dimension, placed between the lengths
    // and the element type.
    if (info.arrayType == BinaryArrayType::SingleOffset || info.arrayType == BinaryArrayType::JaggedOffset ||
        info.arrayType == BinaryArrayType::RectangularOffset) {
      for (int32_t i = 0; i < rank; ++i) info.lowerBounds.push_back(in_.I32("array lower bounds"));
    }
    BinaryType elementType = ReadBinaryType("an array's element type");
    info.elementType = ReadTypeInfo(elementType, "an array's element type");
    bool primitive = elementType == BinaryType::Primitive;
    Object* obj = NewObject(primitive ? ObjectKind::PrimitiveArray : ObjectKind::Array, id, at);
    obj->array = std::move(info);
    if (primitive) {
      ReadPrimitiveElements(obj, obj->array.elementType.primitiveType, obj->array.length);
    } else {
      ReadElements(obj, depth);
    }
    return obj;
  }

  void ReadElements(Object* obj, int depth) {
    int64_t index = 0;
    // Null slots are skipped, not stored. In an array of 5, a string, a run of 3 nulls and another
    // string leave the entries 0 and 4. The indexes rise strictly, which the binary search in
    // Object::Element needs.
    while (index < obj->array.length) {
      uint64_t at = in_.Offset();
      Slot slot = ReadValue(Place::Element, depth + 1);
      if (slot.nulls > 0) {
        if (slot.nulls > obj->array.length - index) {
          throw FormatError(at, fmt::format("run of {} nulls overruns the array's {} remaining slots", slot.nulls,
                                            obj->array.length - index));
        }
        index += slot.nulls;
        continue;
      }
      Charge(sizeof(obj->elements.front()));
      obj->elements.emplace_back(index, slot.value);
      // Passes the position in elements, not the array index: in an array with entries 0 and 4,
      // the second is at position 1.
      if (slot.value.referenceId != 0) AddPending(obj, true, obj->elements.size() - 1, at);
      ++index;
    }
  }

  Object* ReadClass(RecordType type, uint64_t at, int depth) {
    std::shared_ptr<const ClassInfo> info;
    int32_t id = in_.I32("a class record");
    if (type == RecordType::ClassWithId) {
      int32_t metadataId = in_.I32("a class record");
      // A ClassWithId record brings no names or types of its own and shares the ClassInfo of an
      // earlier record, which must already have been read.
      auto it = metadata_.find(metadataId);
      if (it == metadata_.end()) {
        throw FormatError(at, fmt::format("class record names unknown metadata id {}", metadataId));
      }
      info = it->second;
    } else {
      auto fresh = std::make_shared<ClassInfo>();
      fresh->name = ReadString("a class name");
      int32_t count = in_.I32("a member count");
      if (count < 0) throw FormatError(at, fmt::format("negative member count {}", count));
      in_.Require(static_cast<uint64_t>(count), 1, "member names");
      Charge(sizeof(ClassInfo) + 64 + static_cast<uint64_t>(count) * (sizeof(std::string) + sizeof(MemberTypeInfo)));
      fresh->memberNames.reserve(static_cast<size_t>(count));
      for (int32_t i = 0; i < count; ++i) fresh->memberNames.push_back(ReadString("a member name"));
      bool typed = type == RecordType::SystemClassWithMembersAndTypes || type == RecordType::ClassWithMembersAndTypes;
      if (typed) {
        std::vector<BinaryType> kinds;
        kinds.reserve(static_cast<size_t>(count));
        // The stream lists all type codes first and the details after them, so two passes are
        // needed.
        for (int32_t i = 0; i < count; ++i) kinds.push_back(ReadBinaryType("member types"));
        fresh->memberTypes.reserve(static_cast<size_t>(count));
        for (BinaryType kind : kinds) fresh->memberTypes.push_back(ReadTypeInfo(kind, "member types"));
      }
      fresh->systemClass =
          type == RecordType::SystemClassWithMembers || type == RecordType::SystemClassWithMembersAndTypes;
      if (!fresh->systemClass) {
        uint64_t libAt = in_.Offset();
        fresh->libraryId = in_.I32("a class record's library id");
        UseLibrary(fresh->libraryId, libAt);
      }
      info = std::move(fresh);
      // Stored before the member values are read, so that an object nested in them, such as the
      // next node of a linked list, can already name this class by id.
      metadata_[id] = info;
    }

    size_t count = info->memberNames.size();
    // Every member value takes at least one byte.
    in_.Require(count, 1, "member values");
    // Charged per object, not per class: a ClassWithId record takes only 9 bytes before its values
    // but may name a class with many members.
    Charge(count * sizeof(Value));
    Object* obj = NewObject(ObjectKind::Class, id, at);
    obj->classInfo = info;
    obj->members.resize(count);
    for (size_t i = 0; i < count; ++i) {
      // Members declared primitive come as bare values without a record type byte. The others, and
      // all members of a class recorded without types, come as records.
      if (!info->memberTypes.empty() && info->memberTypes[i].binaryType == BinaryType::Primitive) {
        obj->members[i] = ReadPrimitive(info->memberTypes[i].primitiveType);
        continue;
      }
      uint64_t valueAt = in_.Offset();
      Slot slot = ReadValue(Place::Member, depth + 1);
      obj->members[i] = slot.value;
      if (slot.value.referenceId != 0) AddPending(obj, false, i, valueAt);
    }
    return obj;
  }

  void Resolve() {
    // Runs after the end record, when every id is known, so forward references and cycles link
    // like any others.
    for (const auto& ref : pending_) {
      Value& v = ref.element ? ref.owner->elements[ref.index].second : ref.owner->members[ref.index];
      auto it = graph_.byId.find(v.referenceId);
      if (it == graph_.byId.end()) {
        throw FormatError(ref.offset, fmt::format("reference to object id {}, which the stream never defines",
                                                  v.referenceId));
      }
      v.object = it->second;
    }
    for (const auto& [id, at] : libraryUses_) {
      if (!graph_.libraries.count(id)) {
        throw FormatError(at, fmt::format("library id {} is never defined", id));
      }
    }
    // The root id stands right after the first byte, hence offset 1. An id of 0 or less fails
    // here, because such ids are not indexed.
    if (!graph_.byId.count(graph_.rootId)) {
      throw FormatError(1, fmt::format("root object id {} is never defined", graph_.rootId));
    }
  }

  Input& in_;
  Limits limits_;
  Graph graph_;
  std::unordered_map<int32_t, std::shared_ptr<const ClassInfo>> metadata_;
  std::vector<PendingReference> pending_;
  std::vector<std::pair<int32_t, uint64_t>> libraryUses_;
  uint64_t used_ = 0;
};

template <typename T>
std::optional<T> FromBits(const Value& v, PrimitiveType type) {
  // The stored type must match exactly and nothing is converted: AsInt32 on an Int16 gives no
  // value.
  if (v.kind != Value::Kind::Primitive || v.primitiveType != type) return std::nullopt;
  if constexpr (sizeof(T) == 4) {
    return std::bit_cast<T>(static_cast<uint32_t>(v.bits));
  } else {
    return std::bit_cast<T>(v.bits);
  }
}

}  // namespace

int ClassInfo::MemberIndex(std::string_view memberName) const {
  // Member order is that of the stream, and the first match wins if a name occurs twice.
  for (size_t i = 0; i < memberNames.size(); ++i) {
    if (memberNames[i] == memberName) return static_cast<int>(i);
  }
  return -1;
}

std::optional<int32_t> Value::AsInt32() const { return FromBits<int32_t>(*this, PrimitiveType::Int32); }
std::optional<float> Value::AsSingle() const { return FromBits<float>(*this, PrimitiveType::Single); }
std::optional<double> Value::AsDouble() const { return FromBits<double>(*this, PrimitiveType::Double); }

std::optional<bool> Value::AsBoolean() const {
  if (kind != Kind::Primitive || primitiveType != PrimitiveType::Boolean) return std::nullopt;
  return bits != 0;
}

std::optional<int64_t> Value::AsInt64() const {
  if (kind != Kind::Primitive) return std::nullopt;
  // Signed types are cut to their width first, so that an SByte stored as 0xFF becomes -1 and not
  // 255. UInt64 values above the int64 maximum give no value, and neither do Boolean, Char,
  // DateTime or the floating types.
  switch (primitiveType) {
    case PrimitiveType::Byte:
    case PrimitiveType::UInt16:
    case PrimitiveType::UInt32:
      return static_cast<int64_t>(bits);
    case PrimitiveType::UInt64:
      if (bits > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
      return static_cast<int64_t>(bits);
    case PrimitiveType::SByte: return static_cast<int8_t>(bits);
    case PrimitiveType::Int16: return static_cast<int16_t>(bits);
    case PrimitiveType::Int32: return static_cast<int32_t>(bits);
    case PrimitiveType::Int64: return static_cast<int64_t>(bits);
    default: return std::nullopt;
  }
}

const std::string& Object::ClassName() const {
  // A static string, so the returned reference stays valid for objects without a class.
  static const std::string empty;
  return classInfo ? classInfo->name : empty;
}

const Value* Object::Member(std::string_view name) const {
  if (!classInfo) return nullptr;
  int i = classInfo->MemberIndex(name);
  // Null means that there is no such member; a member that holds null still gives a pointer to its
  // Value. members has one entry per name, so the index is in range.
  return i < 0 ? nullptr : &members[static_cast<size_t>(i)];
}

const Value* Object::Element(int64_t index) const {
  // Finds the first entry at or after index. With entries 0 and 4, asking for 2 lands on 4 and
  // gives null, which stands for a null slot as well as an index outside the array.
  auto it = std::lower_bound(elements.begin(), elements.end(), index,
                             [](const auto& e, int64_t i) { return e.first < i; });
  return it != elements.end() && it->first == index ? &it->second : nullptr;
}

const Object* Graph::Find(int32_t id) const {
  auto it = byId.find(id);
  return it == byId.end() ? nullptr : it->second;
}

const std::string& Graph::LibraryName(int32_t id) const {
  static const std::string empty;
  auto it = libraries.find(id);
  return it == libraries.end() ? empty : it->second;
}

Graph Read(std::span<const uint8_t> data, const Limits& limits) {
  // Fixed-size primitive arrays of the result point into data, so data must outlive the graph.
  Input in(data);
  return Parser(in, limits).Run();
}

Graph Read(std::istream& in, const Limits& limits) {
  // Here array bytes are copied into the objects, so the graph does not depend on the stream
  // afterwards.
  Input input(in);
  return Parser(input, limits).Run();
}

}  // namespace orvane::nrbf
