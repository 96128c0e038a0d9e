#pragma once
// Runs of consecutive ports for servers that listen on several ports at once. Outgoing
// connections take their local ports from the system's temporary (ephemeral) range, so a run is
// picked outside it: inside, any connection may take one of its ports at any moment.
#include <cstdint>
#include <string>
#include <utility>

namespace orvane::net {

// The system's temporary port range (lowest, highest), from
// /proc/sys/net/ipv4/ip_local_port_range; the kernel's default 32768..60999 when unreadable.
std::pair<int, int> EphemeralPortRange();

// A base port such that base .. base + count - 1 lie outside the temporary range, above 1023, and
// each takes a TCP listener on `address` now (and, with `udpAtBase`, a UDP socket at the base).
// Tries up to `tries` random bases; 0 when none was free. Only a guess: another program may take
// a port before the caller binds it, so callers try again when binding fails.
int PickPortRun(const std::string& address, int count, bool udpAtBase = false, int tries = 50);

}  // namespace orvane::net
