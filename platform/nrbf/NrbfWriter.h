#pragma once
// Writer of .NET binary serialization records. It emits exactly the records it is asked for,
// in that order; the caller composes a stream (header first, MessageEnd last) and numbers
// the objects.
#include "platform/nrbf/Nrbf.h"

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::nrbf {

struct MemberDef {
  std::string name;
  MemberTypeInfo type;
};

class Writer {
 public:
  explicit Writer(std::ostream& out) : out_(out) {}

  void Header(int32_t rootId, int32_t headerId = -1);
  void Library(int32_t id, std::string_view name);
  void ClassWithMembersAndTypes(int32_t id, std::string_view name, std::span<const MemberDef> members,
                                int32_t libraryId);
  void SystemClassWithMembersAndTypes(int32_t id, std::string_view name, std::span<const MemberDef> members);
  void ClassWithId(int32_t id, int32_t metadataId);
  void ObjectString(int32_t id, std::string_view text);
  void MemberReference(int32_t id);
  void ObjectNull();
  // `count` null slots of an array, in the shortest record form (nothing for 0).
  void NullRun(int64_t count);
  // Header of a one-dimensional BinaryArray; its elements follow.
  void BinaryArraySingle(int32_t id, int32_t length, const MemberTypeInfo& elementType);
  void ArraySinglePrimitive(int32_t id, std::span<const uint8_t> bytes);  // a byte array
  void MessageEnd();

  // Raw member values.
  void Int32(int32_t v);
  void Single(float v);
  void Byte(uint8_t v) { out_.put(static_cast<char>(v)); }
  void String(std::string_view text);  // length-prefixed, without a record header

  std::ostream& stream() { return out_; }

 private:
  void Record(RecordType type) { Byte(static_cast<uint8_t>(type)); }
  void Members(std::span<const MemberDef> members);
  void TypeInfo(const MemberTypeInfo& type);

  std::ostream& out_;
};

}  // namespace orvane::nrbf
