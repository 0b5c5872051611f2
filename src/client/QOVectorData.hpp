#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvor {

// Element type of a vector node; the same codes travel in both directions.
enum QOVectorElementType_enum : uint8_t {
    QO_VECTOR_ELEMENT_TYPE_UINT8 = 0,
    QO_VECTOR_ELEMENT_TYPE_UINT16 = 1,
    QO_VECTOR_ELEMENT_TYPE_UINT32 = 2,
    QO_VECTOR_ELEMENT_TYPE_UINT64 = 3,
    QO_VECTOR_ELEMENT_TYPE_FLOAT = 4,
    QO_VECTOR_ELEMENT_TYPE_DOUBLE = 5,
    // Characters ending with a zero byte.
    QO_VECTOR_ELEMENT_TYPE_ASCIIZ = 6,
};

// How the server reports a vector node's transfer; passed through uninterpreted.
enum QOVectorWriteStatus_enum : uint16_t {};

// Bytes per element; 0 for a code that is not an element type.
constexpr std::size_t vectorElementSize(uint32_t elementType) {
    switch (elementType) {
        case QO_VECTOR_ELEMENT_TYPE_UINT8:
        case QO_VECTOR_ELEMENT_TYPE_ASCIIZ:
            return 1;
        case QO_VECTOR_ELEMENT_TYPE_UINT16:
            return 2;
        case QO_VECTOR_ELEMENT_TYPE_UINT32:
        case QO_VECTOR_ELEMENT_TYPE_FLOAT:
            return 4;
        case QO_VECTOR_ELEMENT_TYPE_UINT64:
        case QO_VECTOR_ELEMENT_TYPE_DOUBLE:
            return 8;
        default:
            return 0;
    }
}

// One block of a vector transfer: delivered in the data area of a vector event, and the record a
// vector write sends from. The element bytes follow the record in the same buffer, at
// kElementsOffset; elements() reaches them.
struct QOVectorData {
    static constexpr std::size_t kElementsOffset = 296;

    // flags
    static constexpr uint8_t kLastBlock = 0x01;
    static constexpr uint8_t kWireFlag = 0x02;  // the block's flag word on the wire was not 0

    uint64_t timestamp;
    uint32_t reserved;  // written as 0
    uint32_t blockIndex;
    uint64_t totalElements;
    uint64_t blockOffset;  // in elements
    uint32_t blockElements;
    uint8_t flags;
    uint8_t elementType;  // QOVectorElementType_enum
    uint8_t unused[258];

    uint8_t* elements() { return reinterpret_cast<uint8_t*>(this) + kElementsOffset; }
    const uint8_t* elements() const { return reinterpret_cast<const uint8_t*>(this) + kElementsOffset; }
};

static_assert(sizeof(QOVectorData) == QOVectorData::kElementsOffset);
static_assert(offsetof(QOVectorData, blockIndex) == 12);
static_assert(offsetof(QOVectorData, totalElements) == 16);
static_assert(offsetof(QOVectorData, blockOffset) == 24);
static_assert(offsetof(QOVectorData, blockElements) == 32);
static_assert(offsetof(QOVectorData, flags) == 36);
static_assert(offsetof(QOVectorData, elementType) == 37);

}  // namespace kelvor
