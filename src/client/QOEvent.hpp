#pragma once

// The record in which poll delivers one event, and everything that can lie in its data area.

#include <bit>
#include <cstddef>
#include <cstdint>

#include "client/QOSamples.hpp"
#include "client/QOScopeShot.hpp"
#include "client/QOVectorData.hpp"

namespace kelvor {

static_assert(std::endian::native == std::endian::little, "event layouts are little-endian");

enum QOValueType_enum : uint32_t {
    QO_VALUE_TYPE_NONE = 0,
    QO_VALUE_TYPE_DOUBLE = 1,
    QO_VALUE_TYPE_INTEGER = 2,
    QO_VALUE_TYPE_DEMOD_SAMPLE = 3,
    QO_VALUE_TYPE_SCOPE_WAVE_OLD = 4,
    QO_VALUE_TYPE_AUXIN_SAMPLE = 5,
    QO_VALUE_TYPE_DIO_SAMPLE = 6,
    QO_VALUE_TYPE_BYTE_ARRAY = 7,
    QO_VALUE_TYPE_PWA_WAVE = 8,
    QO_VALUE_TYPE_TREE_CHANGE_DATA_OLD = 16,
    QO_VALUE_TYPE_DOUBLE_TS = 32,
    QO_VALUE_TYPE_INTEGER_TS = 33,
    QO_VALUE_TYPE_SCOPE_WAVE = 35,
    QO_VALUE_TYPE_SCOPE_WAVE_EX = 36,
    QO_VALUE_TYPE_BYTE_ARRAY_TS = 38,
    QO_VALUE_TYPE_CNT_SAMPLE = 46,
    QO_VALUE_TYPE_TREE_CHANGE_DATA = 48,
    QO_VALUE_TYPE_ASYNC_REPLY = 50,
    QO_VALUE_TYPE_VECTOR_DATA = 67,
    QO_VALUE_TYPE_IMPEDANCE_SAMPLE = 68,
};

// 4 MiB of data: allocate it on the heap (std::make_unique<QOEvent>()) and reuse it. Not copyable,
// because data points into the record itself.
struct QOEvent {
    static constexpr std::size_t kPathSize = 256;
    static constexpr std::size_t kDataAreaSize = 0x400000;

    uint32_t valueType;    // QOValueType_enum; 0 = no event
    uint32_t count;        // samples in the data area (1 for a scope shot or a vector block)
    char path[kPathSize];  // zero-terminated
    uint8_t* data;         // always dataArea
    alignas(16) uint8_t dataArea[kDataAreaSize];

    // The data area is left uninitialised: it is 4 MiB and every delivery overwrites what it uses.
    QOEvent() : valueType(QO_VALUE_TYPE_NONE), count(0), path{}, data(dataArea) {}
    QOEvent(const QOEvent&) = delete;
    QOEvent& operator=(const QOEvent&) = delete;

    void clear() {
        valueType = QO_VALUE_TYPE_NONE;
        count = 0;
    }
};

}  // namespace kelvor
