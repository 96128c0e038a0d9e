#pragma once
// An immutable array of bytes whose storage copies share. It either owns its bytes (taken from a
// vector) or views bytes that an owner object keeps alive, such as a mapped file; copying is
// cheap either way. To change the bytes, build a new array and assign it.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

namespace orvane {

class ByteArray {
 public:
  ByteArray() = default;
  ByteArray(std::vector<uint8_t> bytes);  // NOLINT: takes the vector's storage
  ByteArray(std::initializer_list<uint8_t> bytes) : ByteArray(std::vector<uint8_t>(bytes)) {}
  // A view of `bytes`, valid as long as `owner` (which must keep them alive) is held.
  ByteArray(std::shared_ptr<const void> owner, std::span<const uint8_t> bytes)
      : owner_(std::move(owner)), data_(bytes.data()), size_(bytes.size()) {}
  static ByteArray Copy(std::span<const uint8_t> bytes) { return ByteArray(std::vector<uint8_t>(bytes.begin(), bytes.end())); }

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const uint8_t* begin() const { return data_; }
  const uint8_t* end() const { return data_ + size_; }
  uint8_t operator[](size_t i) const { return data_[i]; }
  std::span<const uint8_t> span() const { return {data_, size_}; }
  operator std::span<const uint8_t>() const { return span(); }  // NOLINT
  std::vector<uint8_t> ToVector() const { return {begin(), end()}; }

  void clear() { *this = ByteArray(); }

  friend bool operator==(const ByteArray& a, const ByteArray& b) { return Equal(a.span(), b.span()); }
  friend bool operator==(const ByteArray& a, const std::vector<uint8_t>& b) { return Equal(a.span(), b); }

 private:
  static bool Equal(std::span<const uint8_t> a, std::span<const uint8_t> b);

  std::shared_ptr<const void> owner_;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace orvane
