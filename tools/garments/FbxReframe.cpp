/*
 * Rewrites a binary FBX held in memory from the 64-bit record layout of version 7500 and later to
 * the 32-bit layout of version 7400. ReframeFbx7400 writes the new header and walks the top-level
 * records; CopyRecord copies each one, recursing into nested records, and CopyProperties copies
 * their values, deflating larger plain arrays on the way. Records store absolute end offsets, so
 * everything is appended to one output buffer that starts at the file's first byte.
 */
#include "tools/garments/FbxReframe.h"

#include <zlib.h>

#include <cstring>
#include <string>

namespace orvane::garments {
namespace {

constexpr std::size_t kHeader = 27;  // magic (23 bytes) + version

// Bounds-checked reader. A read past the end returns zero and clears ok, which stays cleared, so
// callers can do several reads and test once.
struct Cursor {
  const std::vector<std::uint8_t>& d;
  bool ok = true;
  template <typename T>
  T Get(std::size_t at) {
    T v{};
    if (at + sizeof(T) > d.size()) {
      ok = false;
      return v;
    }
    // Fields sit at arbitrary offsets, so they are copied out and not cast. The host must be
    // little-endian like the file.
    std::memcpy(&v, d.data() + at, sizeof(T));
    return v;
  }
};

template <typename T>
void Put(std::vector<std::uint8_t>& out, T v) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
  out.insert(out.end(), p, p + sizeof(T));
}

// Copies a property list, compressing the plain arrays.
bool CopyProperties(Cursor& c, std::size_t at, std::size_t end, std::vector<std::uint8_t>& out) {
  while (at < end && c.ok) {
    // Each property is a one-byte type code followed by its value.
    const char type = static_cast<char>(c.Get<std::uint8_t>(at));
    ++at;
    std::size_t size = 0;
    switch (type) {
      case 'Y': size = 2; break;
      case 'C': size = 1; break;
      case 'I': case 'F': size = 4; break;
      case 'D': case 'L': size = 8; break;
      case 'S': case 'R': size = 4 + c.Get<std::uint32_t>(at); break;
      // Arrays carry a 12-byte header: element count, encoding and stored byte length. With
      // encoding 0 the size comes from the count instead, so 10 doubles take 80 bytes.
      case 'f': case 'd': case 'l': case 'i': case 'b': {
        const std::uint32_t count = c.Get<std::uint32_t>(at);
        const std::uint32_t encoding = c.Get<std::uint32_t>(at + 4);
        const std::uint32_t stored = c.Get<std::uint32_t>(at + 8);
        const std::size_t elem = (type == 'd' || type == 'l') ? 8 : (type == 'b' ? 1 : 4);
        const std::size_t raw = encoding == 0 ? count * elem : stored;
        if (!c.ok || at + 12 + raw > end) return false;
        out.push_back(static_cast<std::uint8_t>(type));
        // Already encoded or small arrays are copied with their header unchanged: 7 doubles (56
        // bytes) stay plain, 8 (64 bytes) are compressed.
        if (encoding != 0 || raw < 64) {
          out.insert(out.end(), c.d.begin() + at, c.d.begin() + at + 12 + raw);
        } else {
          uLongf packed = compressBound(raw);
          std::vector<std::uint8_t> z(packed);
          if (compress2(z.data(), &packed, c.d.data() + at + 12, raw, 9) != Z_OK) return false;
          Put<std::uint32_t>(out, count);
          Put<std::uint32_t>(out, 1);
          Put<std::uint32_t>(out, static_cast<std::uint32_t>(packed));
          out.insert(out.end(), z.begin(), z.begin() + packed);
        }
        at += 12 + raw;
        continue;
      }
      default:
        // The size of an unknown type is unknown too, so nothing after it could be located.
        return false;
    }
    if (at + size > end) return false;
    out.push_back(static_cast<std::uint8_t>(type));
    out.insert(out.end(), c.d.begin() + at, c.d.begin() + at + size);
    at += size;
  }
  return c.ok && at == end;
}

// One record at `at` (64-bit form) appended in 32-bit form; `next` gets the input offset after
// it. False at the null record that ends a list (next is then past it).
bool CopyRecord(Cursor& c, std::size_t at, std::size_t& next, std::vector<std::uint8_t>& out, bool& fail) {
  // The input header is 25 bytes, three 64-bit fields and the name length; the output header is
  // 13, with 32-bit fields.
  const std::uint64_t end = c.Get<std::uint64_t>(at);
  const std::uint64_t count = c.Get<std::uint64_t>(at + 8);
  const std::uint64_t propBytes = c.Get<std::uint64_t>(at + 16);
  const std::uint8_t nameLen = c.Get<std::uint8_t>(at + 24);
  // Both outcomes return false; fail separates malformed input from the normal end of a list.
  if (!c.ok) return fail = true, false;
  if (end == 0) {
    next = at + 25;
    return false;
  }
  // The end must lie beyond the start, so that the walk always moves forward.
  if (end > c.d.size() || end <= at) return fail = true, false;
  const std::size_t start = out.size();
  Put<std::uint32_t>(out, 0);  // end offset, patched below
  Put<std::uint32_t>(out, static_cast<std::uint32_t>(count));
  Put<std::uint32_t>(out, 0);  // property bytes, patched below
  out.push_back(nameLen);
  const std::size_t nameAt = at + 25;
  if (nameAt + nameLen + propBytes > end) return fail = true, false;
  out.insert(out.end(), c.d.begin() + nameAt, c.d.begin() + nameAt + nameLen);
  const std::size_t propsOut = out.size();
  if (!CopyProperties(c, nameAt + nameLen, nameAt + nameLen + propBytes, out)) return fail = true, false;
  // Compression can change the property size, so it is measured from the output, not taken from
  // the input.
  const auto newProps = static_cast<std::uint32_t>(out.size() - propsOut);
  std::size_t p = nameAt + nameLen + propBytes;
  bool nested = false;
  // Whatever remains before the record's end is its list of nested records.
  while (p < end) {
    std::size_t after = p;
    if (!CopyRecord(c, p, after, out, fail)) {
      if (fail) return false;
      p = after;
      nested = true;
      break;
    }
    nested = true;
    p = after;
  }
  // A nested list closes with a null record, 13 zero bytes in the 32-bit form. An empty list keeps
  // its terminator as well.
  if (nested) out.insert(out.end(), 13, 0);
  const auto newEnd = static_cast<std::uint32_t>(out.size());
  std::memcpy(out.data() + start, &newEnd, 4);
  std::memcpy(out.data() + start + 8, &newProps, 4);
  next = end;
  return true;
}

}  // namespace

// Returns nothing for input that is too short, older than 7500 or malformed; partial output is
// dropped.
std::optional<std::vector<std::uint8_t>> ReframeFbx7400(const std::vector<std::uint8_t>& in) {
  Cursor c{in};
  if (in.size() < kHeader || c.Get<std::uint32_t>(23) < 7500) return std::nullopt;
  std::vector<std::uint8_t> out(in.begin(), in.begin() + 23);
  Put<std::uint32_t>(out, 7400);
  std::size_t p = kHeader;
  bool fail = false;
  // Only the top-level null record ends this loop normally. Running off the data makes a read
  // fail, and with it the conversion.
  while (true) {
    std::size_t next = p;
    if (!CopyRecord(c, p, next, out, fail)) {
      if (fail) return std::nullopt;
      p = next;
      break;
    }
    p = next;
  }
  out.insert(out.end(), 13, 0);
  out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(std::min(p, in.size())), in.end());  // footer
  return out;
}

}  // namespace orvane::garments
