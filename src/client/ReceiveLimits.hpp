#pragma once

#include <cstddef>

namespace kelvor {

// The receive buffers of one connection, sized by what the stream needs: a new or quiet connection keeps
// a few small receives in flight (a browser session mostly idles). A receive that comes back full means
// the kernel holds more: the receives double up to the largest size, then more are kept in flight. After
// a run of reads in which no receive came back a quarter full, the pool steps back the same way.
struct ReceiveLimits {
    std::size_t smallestReceive = 0x2000;  // 8 KiB
    std::size_t largestReceive = 0x100000;  // 1 MiB a receive; the kernel tunes the socket buffer
    std::size_t fewestInFlight = 2;
    std::size_t mostInFlight = 13;          // 13 MiB in flight at most, for a blasting stream
    std::size_t quietReadsBeforeShrink = 50;
};

}  // namespace kelvor
