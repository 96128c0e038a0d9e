#pragma once
// Reader of .NET binary serialization streams. The whole stream is decoded into a record
// graph whose references are resolved. Every input is treated as untrusted: sizes are checked
// against the bytes that remain before anything is allocated for them, nesting is bounded, and
// any fault raises FormatError with the byte offset at which it was found.
#include "platform/nrbf/Nrbf.h"

#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orvane::nrbf {

struct Object;

// Class metadata, shared by every record that reuses it through ClassWithId.
struct ClassInfo {
  std::string name;
  bool systemClass = false;  // no library: a class of the runtime's core library
  int32_t libraryId = 0;
  std::vector<std::string> memberNames;
  std::vector<MemberTypeInfo> memberTypes;  // empty when the record declared no member types

  int MemberIndex(std::string_view memberName) const;  // -1 when absent
};

// One member value or array element.
struct Value {
  enum class Kind : uint8_t { Null, Primitive, Object };

  Kind kind = Kind::Null;
  PrimitiveType primitiveType = PrimitiveType::None;
  int32_t referenceId = 0;   // id named by a MemberReference, 0 when the value was written in place
  uint64_t bits = 0;         // raw little-endian bits of a fixed-size primitive; code point of a Char
  const Object* object = nullptr;  // referenced or nested object; the text of a Decimal

  bool IsNull() const { return kind == Kind::Null; }
  std::optional<int32_t> AsInt32() const;
  std::optional<float> AsSingle() const;
  std::optional<double> AsDouble() const;
  std::optional<int64_t> AsInt64() const;  // any signed or unsigned integer type that fits
  std::optional<bool> AsBoolean() const;
};

enum class ObjectKind : uint8_t { Class, String, PrimitiveArray, Array };

struct ArrayInfo {
  BinaryArrayType arrayType = BinaryArrayType::Single;
  std::vector<int32_t> lengths;
  std::vector<int32_t> lowerBounds;
  MemberTypeInfo elementType;
  int64_t length = 0;  // total number of elements
};

struct Object {
  ObjectKind kind = ObjectKind::Class;
  int32_t id = 0;           // negative for nested value records, 0 for internal texts
  uint64_t offset = 0;      // byte offset of the record in the stream

  // Class
  std::shared_ptr<const ClassInfo> classInfo;
  std::vector<Value> members;  // in the order of classInfo->memberNames

  // String
  std::string text;

  // PrimitiveArray (ArraySinglePrimitive, or a BinaryArray of primitives): raw little-endian
  // element bytes for fixed-size types, the UTF-8 text for Char arrays; Decimal elements
  // are kept as texts. `bytes` views the input of a memory read and `storage` otherwise.
  ArrayInfo array;
  std::span<const uint8_t> bytes;
  std::vector<uint8_t> storage;
  std::vector<std::string> texts;

  // Array (BinaryArray of non-primitives, ArraySingleObject, ArraySingleString): the slots that
  // are not null, in index order; every other slot up to array.length is null.
  std::vector<std::pair<int64_t, Value>> elements;

  const std::string& ClassName() const;  // empty for non-class objects
  const Value* Member(std::string_view name) const;  // nullptr when the class has no such member
  const Value* Element(int64_t index) const;  // nullptr for a null slot or an index out of range
};

struct Limits {
  int maxDepth = 256;  // nesting of records written in place
  // The reader's own bookkeeping (objects, members, elements, references, libraries) may use about
  // memoryAllowance + memoryPerByte x the bytes read so far; a stream of many tiny records
  // cannot make it allocate far more than its own size. Array bytes and texts are bounded by
  // the input itself.
  uint64_t memoryAllowance = uint64_t{64} << 20;
  uint64_t memoryPerByte = 32;

  uint64_t Budget(uint64_t bytesRead) const { return memoryAllowance + memoryPerByte * bytesRead; }
};

struct Graph {
  int32_t rootId = 0;
  int32_t headerId = 0;
  int32_t majorVersion = 0;
  int32_t minorVersion = 0;
  uint64_t size = 0;  // bytes consumed, up to and including MessageEnd
  uint64_t bookkeeping = 0;  // memory charged against Limits for the reader's own records
  std::map<int32_t, std::string> libraries;
  std::vector<std::unique_ptr<Object>> objects;  // every object, in stream order
  std::unordered_map<int32_t, Object*> byId;      // objects with a positive id

  const Object* Root() const { return Find(rootId); }
  const Object* Find(int32_t id) const;
  const std::string& LibraryName(int32_t id) const;  // empty when unknown
};

// Reads one stream up to its MessageEnd. Bytes after it are not read. Primitive arrays view
// `data`, which must outlive the graph.
Graph Read(std::span<const uint8_t> data, const Limits& limits = {});
// Reads from the stream's current position, in chunks, so the stream may be left past the
// MessageEnd. When the stream can seek, the bytes that remain bound every size; otherwise
// storage grows only as data arrives.
Graph Read(std::istream& in, const Limits& limits = {});

}  // namespace orvane::nrbf
