#pragma once

#include <cstdint>
#include <limits>
#include <string>

namespace kelvor {

namespace detail {
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}

// Sample records carried in data nodes. Every floating-point field starts as NaN (a missing value),
// every other field as 0, so a default record is also a node's "no value yet".

struct CoreDouble {
    uint64_t timestamp = 0;
    double value = detail::kNaN;
};

struct CoreInteger {
    uint64_t timestamp = 0;
    int64_t value = 0;
};

struct CoreCounterSample {
    uint64_t timestamp = 0;
    int32_t counter = 0;
    uint16_t id = 0;
};

struct qoDioSample {
    uint64_t timestamp = 0;
    uint32_t bits = 0;
};

struct qoAuxInSample {
    uint64_t timestamp = 0;
    double ch0 = detail::kNaN;
    double ch1 = detail::kNaN;
};

struct CoreAsyncReply {
    uint64_t timestamp = 0;
    uint64_t sampletimestamp = 0;
    uint16_t command = 0;
    uint32_t resultcode = 0;
    uint32_t tag = 0;
};

struct qoTreeChanged {
    uint64_t timestamp = 0;
    uint32_t action = 0;
    std::string name;
};

// Same layout as the demodulator sample of an event (64 bytes).
struct qoDemodSample {
    uint64_t timestamp = 0;
    double x = detail::kNaN;
    double y = detail::kNaN;
    double frequency = detail::kNaN;
    double phase = detail::kNaN;
    uint32_t bits = 0;
    uint32_t trigger = 0;
    double auxin0 = detail::kNaN;
    double auxin1 = detail::kNaN;
};

// Same layout as the impedance sample of an event (80 bytes).
struct CoreImpedanceSample {
    uint64_t timestamp = 0;
    double realz = detail::kNaN;
    double imagz = detail::kNaN;
    double frequency = detail::kNaN;
    double phase = detail::kNaN;
    uint32_t flags = 0;
    uint32_t trigger = 0;
    double param0 = detail::kNaN;
    double param1 = detail::kNaN;
    double drive = detail::kNaN;
    double bias = detail::kNaN;
};

struct qoWaveProperty {
    uint64_t timestamp = 0;
    std::string name;
    uint64_t id = 0;
    uint32_t status = 0;
    uint32_t groupindex = 0;
    uint32_t color = 0;
};

static_assert(sizeof(qoDemodSample) == 64);
static_assert(sizeof(qoAuxInSample) == 24);
static_assert(sizeof(CoreImpedanceSample) == 80);

}  // namespace kelvor
