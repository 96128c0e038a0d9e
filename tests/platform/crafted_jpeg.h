#pragma once
// Flat mid-grey progressive JPEGs of any size and any number of scans, written bit by bit so
// that tests can hand decoders files that a normal encoder never makes.
#include <cstdint>
#include <vector>

namespace orvane::testjpeg {

class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
  void Put(uint32_t bits, int count) {
    for (int i = count - 1; i >= 0; --i) {
      byte_ = static_cast<uint8_t>((byte_ << 1) | ((bits >> i) & 1u));
      if (++filled_ == 8) Flush();
    }
  }
  // Pads the last byte with one bits, as the entropy coder does at the end of a scan.
  void Finish() {
    while (filled_ != 0) Put(1, 1);
  }

 private:
  void Flush() {
    out_.push_back(byte_);
    if (byte_ == 0xFF) out_.push_back(0x00);
    byte_ = 0;
    filled_ = 0;
  }
  std::vector<uint8_t>& out_;
  uint8_t byte_ = 0;
  int filled_ = 0;
};

inline void Put16(std::vector<uint8_t>& out, int value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

inline void Marker(std::vector<uint8_t>& out, uint8_t code, int length) {
  out.push_back(0xFF);
  out.push_back(code);
  Put16(out, length);
}

// AC scan data for `blocks` all-zero blocks: end-of-band runs (codes 0x00..0xE0 are the four-bit
// codes 0..14 of the AC table below).
inline void EndOfBandRuns(std::vector<uint8_t>& out, int64_t blocks) {
  BitWriter bits(out);
  while (blocks > 0) {
    const int64_t run = blocks < 32767 ? blocks : 32767;
    int n = 0;
    while ((int64_t{2} << n) <= run) ++n;
    bits.Put(static_cast<uint32_t>(n), 4);
    bits.Put(static_cast<uint32_t>(run - (int64_t{1} << n)), n);
    blocks -= run;
  }
  bits.Finish();
}

struct ProgressiveGrey {
  int width = 64;
  int height = 64;
  int acScans = 9;          // AC scans after the DC scan
  bool repeatOneScan = false;  // every AC scan the same first scan of coefficient 1 (a valid
                               // progression otherwise: each band first at bit 13, then refined)
  bool withData = true;        // false: the file ends right after the first scan header
};

// A one-component 8-bit progressive JPEG whose every block is flat mid grey.
inline std::vector<uint8_t> MakeProgressiveGrey(const ProgressiveGrey& p) {
  std::vector<uint8_t> out = {0xFF, 0xD8};
  Marker(out, 0xDB, 67);  // quantisation table 0, all ones
  out.push_back(0x00);
  out.insert(out.end(), 64, 1);
  Marker(out, 0xC2, 11);
  out.push_back(8);
  Put16(out, p.height);
  Put16(out, p.width);
  out.insert(out.end(), {1, 1, 0x11, 0});
  Marker(out, 0xC4, 20);  // DC table 0: one code "0" for difference category 0
  out.push_back(0x00);
  out.push_back(1);
  out.insert(out.end(), 15, 0);
  out.push_back(0);
  Marker(out, 0xC4, 34);  // AC table 0: end-of-band runs EOB0..EOB14, four bits each
  out.push_back(0x10);
  out.insert(out.end(), {0, 0, 0, 15});
  out.insert(out.end(), 12, 0);
  for (int r = 0; r < 15; ++r) out.push_back(static_cast<uint8_t>(r << 4));
  const int64_t blocks = int64_t{(p.width + 7) / 8} * ((p.height + 7) / 8);
  auto scanHeader = [&](int ss, int se, int ah, int al) {
    Marker(out, 0xDA, 8);
    out.insert(out.end(), {1, 1, 0x00, static_cast<uint8_t>(ss), static_cast<uint8_t>(se),
                           static_cast<uint8_t>((ah << 4) | al)});
  };
  scanHeader(0, 0, 0, 0);
  if (!p.withData) return out;
  {
    BitWriter bits(out);
    for (int64_t b = 0; b < blocks; ++b) bits.Put(0, 1);
    bits.Finish();
  }
  for (int s = 0; s < p.acScans; ++s) {
    if (p.repeatOneScan) {
      scanHeader(1, 1, 0, 0);
    } else {
      const int band = 1 + s / 14, step = s % 14;
      scanHeader(band, band, step == 0 ? 0 : 14 - step, 13 - step);
    }
    EndOfBandRuns(out, blocks);
  }
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

}  // namespace orvane::testjpeg
