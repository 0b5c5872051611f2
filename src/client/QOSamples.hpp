#pragma once

// Sample layouts as they lie in the data area of a delivered event, `count` of them back to back
// (little-endian). Consumers copy them out with memcpy: the data area is aligned, but records are
// read at any offset.

#include <cstddef>
#include <cstdint>

namespace kelvor {

struct QODoubleDataTS {  // value type 32
    uint64_t timeStamp;
    double value;
};
static_assert(sizeof(QODoubleDataTS) == 16);

struct QOIntegerDataTS {  // value type 33
    uint64_t timeStamp;
    int64_t value;
};
static_assert(sizeof(QOIntegerDataTS) == 16);

struct QODemodSample {  // value type 3
    uint64_t timeStamp;
    double x;
    double y;
    double frequency;
    double phase;
    uint32_t bits;
    uint32_t trigger;
    double auxIn0;
    double auxIn1;
};
static_assert(sizeof(QODemodSample) == 64);
static_assert(offsetof(QODemodSample, bits) == 40 && offsetof(QODemodSample, auxIn0) == 48);

struct QOAuxInSample {  // value type 5
    uint64_t timeStamp;
    double ch0;
    double ch1;
};
static_assert(sizeof(QOAuxInSample) == 24);

struct QODIOSample {  // value type 6
    uint64_t timeStamp;
    uint32_t bits;
    uint32_t reserved;
};
static_assert(sizeof(QODIOSample) == 16);

struct QOCounterSample {  // value type 46
    uint64_t timeStamp;
    int32_t counter;
    uint16_t id;
    uint16_t reserved;
};
static_assert(sizeof(QOCounterSample) == 16 && offsetof(QOCounterSample, id) == 12);

struct QOImpedanceSample {  // value type 68
    uint64_t timeStamp;
    double realZ;
    double imagZ;
    double frequency;
    double phase;
    uint32_t flags;
    uint32_t trigger;
    double param0;
    double param1;
    double drive;
    double bias;
};
static_assert(sizeof(QOImpedanceSample) == 80 && offsetof(QOImpedanceSample, param0) == 48);

struct QOAsyncReply {  // value type 50
    uint64_t timeStamp;
    uint64_t sampleTimeStamp;
    uint16_t command;
    uint16_t resultCode;
    uint32_t tag;
};
static_assert(sizeof(QOAsyncReply) == 24 && offsetof(QOAsyncReply, tag) == 20);

struct QOTreeChangeOld {  // value type 16
    uint32_t action;
    char name[32];  // zero-terminated
};
static_assert(sizeof(QOTreeChangeOld) == 36);

struct QOTreeChange {  // value type 48
    uint64_t timeStamp;
    uint32_t action;
    char name[36];  // zero-terminated
};
static_assert(sizeof(QOTreeChange) == 48);

// Byte arrays: one per event. Value type 7 is a 32-bit length and the bytes; value type 38 puts a
// 64-bit time stamp in front.
struct QOByteArray {
    uint32_t length;  // the bytes follow
};
struct QOByteArrayTS {
    uint64_t timeStamp;
    uint32_t length;  // the bytes follow at kBytesOffset
    static constexpr std::size_t kBytesOffset = 12;
};

// Pulse-width-analyser wave (value type 8): one per event, a header followed by binCount bins.
struct QOPwaSample {
    double binPhase;
    double x;
    double y;
    uint32_t countBin;
    uint32_t reserved;
};
static_assert(sizeof(QOPwaSample) == 32);

struct QOPwaWave {
    uint64_t timeStamp;
    uint64_t sampleCount;
    uint32_t inputSelect;
    uint32_t oscSelect;
    uint32_t harmonic;
    uint32_t binCount;  // QOPwaSample records follow the header
    double frequency;
    uint8_t pwaType;
    uint8_t mode;
    uint8_t overflow;
    uint8_t commensurable;
    uint32_t reserved;
};
static_assert(sizeof(QOPwaWave) == 48 && offsetof(QOPwaWave, frequency) == 32 &&
              offsetof(QOPwaWave, pwaType) == 40);

}  // namespace kelvor
