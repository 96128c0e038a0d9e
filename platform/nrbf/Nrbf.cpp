/*
 * Classifies the primitive type codes of the stream by width, raw form and name, answering codes
 * outside the enum without failing so that callers can cast a byte first and check it afterwards,
 * and builds the text of the format exception.
 */
#include "platform/nrbf/Nrbf.h"

#include <fmt/format.h>

namespace orvane::nrbf {

int PrimitiveSize(PrimitiveType type) {
  switch (type) {
    case PrimitiveType::Boolean:
    case PrimitiveType::Byte:
    case PrimitiveType::SByte:
      return 1;
    case PrimitiveType::Int16:
    case PrimitiveType::UInt16:
      return 2;
    case PrimitiveType::Int32:
    case PrimitiveType::UInt32:
    case PrimitiveType::Single:
      return 4;
    case PrimitiveType::Int64:
    case PrimitiveType::UInt64:
    case PrimitiveType::Double:
    case PrimitiveType::TimeSpan:
    case PrimitiveType::DateTime:
      return 8;
    default:
      return 0;
  }
}

// Char and Decimal have size 0 because their length varies, so they are named here. That leaves
// out None, Null, String and unlisted codes such as 4.
bool IsRawPrimitive(PrimitiveType type) {
  return PrimitiveSize(type) > 0 || type == PrimitiveType::Char || type == PrimitiveType::Decimal;
}

const char* PrimitiveTypeName(PrimitiveType type) {
  switch (type) {
    case PrimitiveType::Boolean: return "Boolean";
    case PrimitiveType::Byte: return "Byte";
    case PrimitiveType::Char: return "Char";
    case PrimitiveType::Decimal: return "Decimal";
    case PrimitiveType::Double: return "Double";
    case PrimitiveType::Int16: return "Int16";
    case PrimitiveType::Int32: return "Int32";
    case PrimitiveType::Int64: return "Int64";
    case PrimitiveType::SByte: return "SByte";
    case PrimitiveType::Single: return "Single";
    case PrimitiveType::TimeSpan: return "TimeSpan";
    case PrimitiveType::DateTime: return "DateTime";
    case PrimitiveType::UInt16: return "UInt16";
    case PrimitiveType::UInt32: return "UInt32";
    case PrimitiveType::UInt64: return "UInt64";
    case PrimitiveType::Null: return "Null";
    case PrimitiveType::String: return "String";
    default: return "unknown";
  }
}

// Keeps offset and detail apart from the combined what() text, so a handler can use them without
// parsing the message.
FormatError::FormatError(uint64_t offset, const std::string& detail)
    : std::runtime_error(fmt::format("malformed serialization stream at byte {}: {}", offset, detail)),
      offset_(offset),
      detail_(detail) {}

}  // namespace orvane::nrbf
