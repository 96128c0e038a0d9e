/*
 * Finds consecutive ports outside the kernel's temporary range. That range leaves at most two
 * spans of possible bases; random bases drawn evenly over both are tried by binding real sockets,
 * which are closed again before the base is returned.
 */
#include "platform/net/PortRun.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <random>
#include <vector>

#include "platform/net/Sockets.h"

namespace orvane::net {

std::pair<int, int> EphemeralPortRange() {
  std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
  int lo = 0, hi = 0;
  if (in >> lo >> hi && lo > 0 && hi >= lo && hi <= 65535) return {lo, hi};
  return {32768, 60999};
}

int PickPortRun(const std::string& address, int count, bool udpAtBase, int tries) {
  if (count < 1 || count > 1000) return 0;
  const auto [lo, hi] = EphemeralPortRange();
  // Bases whose whole run lies below the range or above it.
  struct Span {
    int first, last;
  };
  std::vector<Span> spans;
  // With the range 32768..60999 and a count of 10, the bases are 1024..32758 and 61000..65526, so
  // the last runs end at 32767 and 65535.
  if (lo - count >= 1024) spans.push_back({1024, lo - count});
  if (hi + 1 <= 65536 - count) spans.push_back({hi + 1, 65536 - count});
  if (spans.empty()) return 0;
  long total = 0;
  for (const Span& s : spans) total += s.last - s.first + 1;
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<long> pick(0, total - 1);
  for (int attempt = 0; attempt < tries; ++attempt) {
    long n = pick(random);
    int base = 0;
    for (const Span& s : spans) {
      const long size = s.last - s.first + 1;
      if (n < size) {
        base = s.first + static_cast<int>(n);
        break;
      }
      n -= size;
    }
    // Holds the listeners until the attempt ends, so the ports are shown to be free together.
    std::vector<std::unique_ptr<TcpListener>> held;
    bool free = true;
    for (int i = 0; i < count && free; ++i) {
      auto l = TcpListener::Listen(address, static_cast<uint16_t>(base + i), nullptr);
      free = l != nullptr;
      held.push_back(std::move(l));
    }
    if (free && udpAtBase) free = UdpSocket::Bind(address, static_cast<uint16_t>(base), false, nullptr) != nullptr;
    if (free) return base;
  }
  return 0;
}

}  // namespace orvane::net
