/*
 * Encodes each record straight to the borrowed output stream as a type byte followed by its fields
 * in a fixed order. Record methods are built from Byte, Int32 and String, with TypeInfo and
 * Members supplying the type descriptions that class and array records share. No ids or counts are
 * remembered between calls, so the caller must write as many member values or elements as the
 * preceding class or array record announced.
 */
#include "platform/nrbf/NrbfWriter.h"

#include <bit>
#include <limits>
#include <stdexcept>

namespace orvane::nrbf {

// Shifts build the bytes lowest first, so the output is little-endian on any host: 258 becomes 02
// 01 00 00.
void Writer::Int32(int32_t v) {
  auto u = static_cast<uint32_t>(v);
  char b[4] = {static_cast<char>(u), static_cast<char>(u >> 8), static_cast<char>(u >> 16),
               static_cast<char>(u >> 24)};
  out_.write(b, 4);
}

void Writer::Single(float v) { Int32(std::bit_cast<int32_t>(v)); }

void Writer::String(std::string_view text) {
  if (text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    throw std::length_error("string too long for a serialization stream");
  }
  auto length = static_cast<uint32_t>(text.size());
  // The length goes out in groups of seven bits, lowest first, with the top bit set while more
  // follow: 300 becomes AC 02. The loop tests at the end so that an empty text still writes its
  // single 0 byte. The length counts bytes, not characters.
  do {
    uint8_t b = length & 0x7F;
    length >>= 7;
    Byte(length ? (b | 0x80) : b);
  } while (length);
  out_.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void Writer::Header(int32_t rootId, int32_t headerId) {
  Record(RecordType::SerializedStreamHeader);
  Int32(rootId);
  Int32(headerId);
  // Major version 1, then minor version 0.
  Int32(1);
  Int32(0);
}

void Writer::Library(int32_t id, std::string_view name) {
  Record(RecordType::BinaryLibrary);
  Int32(id);
  String(name);
}

// Writes only the detail that the binary type calls for. Types that reach the default have none,
// and a reader knows this from the type byte already written.
void Writer::TypeInfo(const MemberTypeInfo& type) {
  switch (type.binaryType) {
    case BinaryType::Primitive:
    case BinaryType::PrimitiveArray:
      Byte(static_cast<uint8_t>(type.primitiveType));
      break;
    case BinaryType::SystemClass:
      String(type.className);
      break;
    case BinaryType::Class:
      String(type.className);
      Int32(type.libraryId);
      break;
    default:
      break;
  }
}

void Writer::Members(std::span<const MemberDef> members) {
  Int32(static_cast<int32_t>(members.size()));
  // The layout is by column, not by member: all names, then all type bytes, then the details.
  // Merging the loops would interleave them and break the format.
  for (const auto& m : members) String(m.name);
  for (const auto& m : members) Byte(static_cast<uint8_t>(m.type.binaryType));
  for (const auto& m : members) TypeInfo(m.type);
}

void Writer::ClassWithMembersAndTypes(int32_t id, std::string_view name, std::span<const MemberDef> members,
                                      int32_t libraryId) {
  Record(RecordType::ClassWithMembersAndTypes);
  Int32(id);
  String(name);
  Members(members);
  Int32(libraryId);
}

void Writer::SystemClassWithMembersAndTypes(int32_t id, std::string_view name,
                                            std::span<const MemberDef> members) {
  Record(RecordType::SystemClassWithMembersAndTypes);
  Int32(id);
  String(name);
  Members(members);
}

void Writer::ClassWithId(int32_t id, int32_t metadataId) {
  Record(RecordType::ClassWithId);
  Int32(id);
  Int32(metadataId);
}

void Writer::ObjectString(int32_t id, std::string_view text) {
  Record(RecordType::BinaryObjectString);
  Int32(id);
  String(text);
}

void Writer::MemberReference(int32_t id) {
  Record(RecordType::MemberReference);
  Int32(id);
}

void Writer::ObjectNull() { Record(RecordType::ObjectNull); }

// One null takes a single byte, 2 to 255 take two, and longer runs take five: 300 becomes one
// ObjectNullMultiple. A count above the int32 maximum is split over several records, and a
// negative one writes nothing.
void Writer::NullRun(int64_t count) {
  while (count > 0) {
    if (count == 1) {
      ObjectNull();
      return;
    }
    if (count < 256) {
      Record(RecordType::ObjectNullMultiple256);
      Byte(static_cast<uint8_t>(count));
      return;
    }
    int32_t run = static_cast<int32_t>(std::min<int64_t>(count, std::numeric_limits<int32_t>::max()));
    Record(RecordType::ObjectNullMultiple);
    Int32(run);
    count -= run;
  }
}

void Writer::BinaryArraySingle(int32_t id, int32_t length, const MemberTypeInfo& elementType) {
  Record(RecordType::BinaryArray);
  Int32(id);
  Byte(static_cast<uint8_t>(BinaryArrayType::Single));
  Int32(1);
  Int32(length);
  Byte(static_cast<uint8_t>(elementType.binaryType));
  TypeInfo(elementType);
}

void Writer::ArraySinglePrimitive(int32_t id, std::span<const uint8_t> bytes) {
  // Checked before the record type is written, so a throw here leaves the stream untouched.
  if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    throw std::length_error("array too long for a serialization stream");
  }
  Record(RecordType::ArraySinglePrimitive);
  Int32(id);
  Int32(static_cast<int32_t>(bytes.size()));
  Byte(static_cast<uint8_t>(PrimitiveType::Byte));
  out_.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void Writer::MessageEnd() { Record(RecordType::MessageEnd); }

}  // namespace orvane::nrbf
