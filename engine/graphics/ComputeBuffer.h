#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <ranges>
#include <span>
#include <type_traits>
#include <vector>

namespace orvane {

// A GPU buffer: `count` elements of `stride` bytes, zero when made. Typed access views the bytes
// as an array of T; every copy is bounds-checked and copies nothing when it does not fit.
class ComputeBuffer {
 public:
  static constexpr int MaxStride = 2048;
  static constexpr std::size_t MaxBytes = std::size_t{1} << 31;

  ComputeBuffer() = default;  // released (no elements)
  // Throws std::invalid_argument unless count > 0, stride is a positive multiple of 4 up to
  // MaxStride and count x stride is at most MaxBytes.
  ComputeBuffer(int count, int stride);

  static bool IsValidSize(int count, int stride);

  int Count() const { return count_; }
  int Stride() const { return stride_; }
  std::size_t ByteSize() const { return bytes_.size(); }
  bool IsValid() const { return !bytes_.empty(); }
  void Release();

  std::span<std::uint8_t> Bytes() { return bytes_; }
  std::span<const std::uint8_t> Bytes() const { return bytes_; }

  // Copies `data` to the start of the buffer; false when it is larger than the buffer.
  template <std::ranges::contiguous_range R>
  bool SetData(const R& data) {
    using T = std::ranges::range_value_t<R>;
    return SetData(std::span<const T>(std::ranges::data(data), std::ranges::size(data)), 0, 0,
                   std::ranges::size(data));
  }
  // Copies `count` elements from data[dataStart] to element bufferStart of the buffer seen as T[].
  template <class T>
  bool SetData(std::span<const T> data, std::size_t dataStart, std::size_t bufferStart, std::size_t count) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (!Fits<T>(data.size(), dataStart, bufferStart, count)) return false;
    if (count) std::memcpy(bytes_.data() + bufferStart * sizeof(T), data.data() + dataStart, count * sizeof(T));
    return true;
  }
  template <class T>
  bool SetData(const std::vector<T>& data, std::size_t dataStart, std::size_t bufferStart, std::size_t count) {
    return SetData(std::span<const T>(data), dataStart, bufferStart, count);
  }

  // Fills `out` from the start of the buffer; false when `out` is larger than the buffer.
  template <std::ranges::contiguous_range R>
  bool GetData(R&& out) const {
    using T = std::ranges::range_value_t<R>;
    return GetData(std::span<T>(std::ranges::data(out), std::ranges::size(out)), 0, 0, std::ranges::size(out));
  }
  template <class T>
  bool GetData(std::span<T> out, std::size_t outStart, std::size_t bufferStart, std::size_t count) const {
    static_assert(std::is_trivially_copyable_v<T>);
    if (!Fits<T>(out.size(), outStart, bufferStart, count)) return false;
    if (count) std::memcpy(out.data() + outStart, bytes_.data() + bufferStart * sizeof(T), count * sizeof(T));
    return true;
  }

  // The whole buffer as T[] (ByteSize / sizeof(T) elements), for kernels.
  template <class T>
  std::span<T> Data() {
    return {reinterpret_cast<T*>(bytes_.data()), bytes_.size() / sizeof(T)};
  }
  template <class T>
  std::span<const T> Data() const {
    return {reinterpret_cast<const T*>(bytes_.data()), bytes_.size() / sizeof(T)};
  }

  // Element i of the buffer seen as T[]: reads outside give T{}, writes outside are dropped.
  template <class T>
  T Load(std::size_t i) const {
    T v{};
    if (i < bytes_.size() / sizeof(T)) std::memcpy(&v, bytes_.data() + i * sizeof(T), sizeof(T));
    return v;
  }
  template <class T>
  void Store(std::size_t i, const T& v) {
    if (i < bytes_.size() / sizeof(T)) std::memcpy(bytes_.data() + i * sizeof(T), &v, sizeof(T));
  }
  // Atomic add to 32-bit integer element i (safe from concurrent kernel threads); returns the old
  // value, 0 when i is outside.
  template <class T>
    requires(std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::uint32_t>)
  T InterlockedAdd(std::size_t i, T value) {
    if (i >= bytes_.size() / sizeof(T)) return 0;
    return std::atomic_ref<T>(Data<T>()[i]).fetch_add(value, std::memory_order_relaxed);
  }

 private:
  template <class T>
  bool Fits(std::size_t size, std::size_t start, std::size_t bufferStart, std::size_t count) const {
    const std::size_t elements = bytes_.size() / sizeof(T);
    return start <= size && count <= size - start && bufferStart <= elements && count <= elements - bufferStart;
  }

  int count_ = 0;
  int stride_ = 0;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace orvane
