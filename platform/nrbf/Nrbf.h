#pragma once
// Record, type and primitive codes of the .NET binary serialization stream, shared by the
// reader and the writer.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace orvane::nrbf {

enum class RecordType : uint8_t {
  SerializedStreamHeader = 0,
  ClassWithId = 1,
  SystemClassWithMembers = 2,
  ClassWithMembers = 3,
  SystemClassWithMembersAndTypes = 4,
  ClassWithMembersAndTypes = 5,
  BinaryObjectString = 6,
  BinaryArray = 7,
  MemberPrimitiveTyped = 8,
  MemberReference = 9,
  ObjectNull = 10,
  MessageEnd = 11,
  BinaryLibrary = 12,
  ObjectNullMultiple256 = 13,
  ObjectNullMultiple = 14,
  ArraySinglePrimitive = 15,
  ArraySingleObject = 16,
  ArraySingleString = 17,
  MethodCall = 21,
  MethodReturn = 22,
};

enum class BinaryType : uint8_t {
  Primitive = 0,
  String = 1,
  Object = 2,
  SystemClass = 3,
  Class = 4,
  ObjectArray = 5,
  StringArray = 6,
  PrimitiveArray = 7,
};

enum class PrimitiveType : uint8_t {
  None = 0,
  Boolean = 1,
  Byte = 2,
  Char = 3,
  Decimal = 5,
  Double = 6,
  Int16 = 7,
  Int32 = 8,
  Int64 = 9,
  SByte = 10,
  Single = 11,
  TimeSpan = 12,
  DateTime = 13,
  UInt16 = 14,
  UInt32 = 15,
  UInt64 = 16,
  Null = 17,
  String = 18,
};

enum class BinaryArrayType : uint8_t {
  Single = 0,
  Jagged = 1,
  Rectangular = 2,
  SingleOffset = 3,
  JaggedOffset = 4,
  RectangularOffset = 5,
};

// Type of one class member or of an array's elements, as the stream declares it.
struct MemberTypeInfo {
  BinaryType binaryType = BinaryType::Object;
  PrimitiveType primitiveType = PrimitiveType::None;  // Primitive and PrimitiveArray
  std::string className;                             // SystemClass and Class
  int32_t libraryId = 0;                             // Class

  static MemberTypeInfo Primitive(PrimitiveType type) { return {BinaryType::Primitive, type, {}, 0}; }
  static MemberTypeInfo PrimitiveArray(PrimitiveType type) { return {BinaryType::PrimitiveArray, type, {}, 0}; }
  static MemberTypeInfo String() { return {BinaryType::String, PrimitiveType::None, {}, 0}; }
  static MemberTypeInfo SystemClass(std::string name) {
    return {BinaryType::SystemClass, PrimitiveType::None, std::move(name), 0};
  }
  static MemberTypeInfo Class(std::string name, int32_t library) {
    return {BinaryType::Class, PrimitiveType::None, std::move(name), library};
  }
};

// Size in bytes of a fixed-size primitive; 0 for Char and Decimal (variable) and for codes
// that have no raw form (None, Null, String, unknown).
int PrimitiveSize(PrimitiveType type);
bool IsRawPrimitive(PrimitiveType type);  // may appear as a raw member value
const char* PrimitiveTypeName(PrimitiveType type);

// Thrown for any malformed or truncated stream; `offset` is the byte offset in the stream at
// which the fault was found.
class FormatError : public std::runtime_error {
 public:
  FormatError(uint64_t offset, const std::string& detail);
  uint64_t offset() const { return offset_; }
  const std::string& detail() const { return detail_; }

 private:
  uint64_t offset_;
  std::string detail_;
};

}  // namespace orvane::nrbf
