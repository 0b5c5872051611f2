/*
 * Guards the step from received bytes to typed event data. One function tests whether the bytes
 * can hold what an event announces, using a table of fixed sample sizes or the length field inside
 * a variable record. The other unpacks a vector block, checks its place in the vector, converts
 * byte counts to elements and fills the event with a single record. Lengths found in the data are
 * bounded before they govern a copy.
 */
#include "client/EventPayload.hpp"

#include <cstring>

#include "base/Logging.hpp"
#include "client/LittleEndian.hpp"
#include "client/QOAPIException.hpp"
#include "client/ReplyReader.hpp"

namespace kelvor {

namespace {

// Bytes of one sample for value types whose samples have a fixed size; 0 otherwise.
std::size_t fixedSampleSize(uint32_t valueType) {
    switch (valueType) {
        case QO_VALUE_TYPE_DOUBLE:
        case QO_VALUE_TYPE_INTEGER:
            return 8;
        case QO_VALUE_TYPE_DEMOD_SAMPLE:
            return sizeof(QODemodSample);
        case QO_VALUE_TYPE_AUXIN_SAMPLE:
            return sizeof(QOAuxInSample);
        case QO_VALUE_TYPE_DIO_SAMPLE:
            return sizeof(QODIOSample);
        case QO_VALUE_TYPE_TREE_CHANGE_DATA_OLD:
            return sizeof(QOTreeChangeOld);
        case QO_VALUE_TYPE_DOUBLE_TS:
            return sizeof(QODoubleDataTS);
        case QO_VALUE_TYPE_INTEGER_TS:
            return sizeof(QOIntegerDataTS);
        case QO_VALUE_TYPE_CNT_SAMPLE:
            return sizeof(QOCounterSample);
        case QO_VALUE_TYPE_TREE_CHANGE_DATA:
            return sizeof(QOTreeChange);
        case QO_VALUE_TYPE_ASYNC_REPLY:
            return sizeof(QOAsyncReply);
        case QO_VALUE_TYPE_IMPEDANCE_SAMPLE:
            return sizeof(QOImpedanceSample);
        default:
            return 0;
    }
}

// A record of `header` bytes followed by `items` items of `itemSize` bytes.
bool recordFits(std::size_t size, std::size_t header, uint64_t items, uint64_t itemSize) {
    // The size test comes first so the subtraction cannot wrap, and dividing avoids an overflowing
    // product; itemSize must not be 0. With 20 bytes, a header of 4 and 1-byte items, 16 fit and
    // 17 do not.
    return size >= header && items <= (size - header) / itemSize;
}

bool scopeShotExFits(const uint8_t* data, std::size_t size) {
    if (size < sizeof(QOScopeShotEx)) {
        return false;
    }
    QOScopeShot shot;
    std::memcpy(&shot, data, sizeof(shot));
    uint64_t channels = 0;
    for (uint8_t enabled : shot.channelEnable) {
        channels += enabled != 0 ? 1 : 0;
    }
    // Samples take 4 bytes when the low two format bits are 1 or 2, else 2. A sampleCount of 1000
    // with two enabled channels and format 1 needs 8000 bytes behind the record; no enabled
    // channel counts as one.
    const uint64_t sampleBytes = (shot.sampleFormat & 3) == 1 || (shot.sampleFormat & 3) == 2 ? 4 : 2;
    return recordFits(size, sizeof(QOScopeShotEx),
                      uint64_t(shot.sampleCount) * (channels == 0 ? 1 : channels), sampleBytes);
}

}  // namespace

bool eventDataFits(uint32_t valueType, uint32_t count, const uint8_t* data, std::size_t size) {
    if (const std::size_t sampleSize = fixedSampleSize(valueType); sampleSize != 0) {
        return count <= size / sampleSize;
    }
    if (count == 0) {
        return true;
    }
    switch (valueType) {
        case QO_VALUE_TYPE_BYTE_ARRAY:
            // Here, as in the next three cases, the size test must stand before the read of the
            // length field, which && then skips for short data.
            return size >= 4 && recordFits(size, 4, readLittleEndian<uint32_t>(data), 1);
        case QO_VALUE_TYPE_BYTE_ARRAY_TS:
            return size >= QOByteArrayTS::kBytesOffset &&
                   recordFits(size, QOByteArrayTS::kBytesOffset, readLittleEndian<uint32_t>(data + 8), 1);
        case QO_VALUE_TYPE_PWA_WAVE:
            return size >= sizeof(QOPwaWave) &&
                   recordFits(size, sizeof(QOPwaWave),
                              readLittleEndian<uint32_t>(data + offsetof(QOPwaWave, binCount)),
                              sizeof(QOPwaSample));
        case QO_VALUE_TYPE_SCOPE_WAVE_OLD:
            return size >= sizeof(QOScopeShotV1) &&
                   recordFits(size, sizeof(QOScopeShotV1),
                              readLittleEndian<uint32_t>(data + offsetof(QOScopeShotV1, sampleCount)), 2);
        case QO_VALUE_TYPE_SCOPE_WAVE_EX:
            return scopeShotExFits(data, size);
        default:
            return true;
    }
}

void decodeVectorBlock(const uint8_t* block, std::size_t size, QOEvent& event) {
    ReplyReader reader(block, uint32_t(size));
    QOVectorData record{};
    record.timestamp = reader.read<uint64_t>();
    reader.check(32);
    const uint16_t remainder = reader.read<uint16_t>();
    const uint32_t blockCount = reader.read<uint32_t>();
    const uint32_t blockIndex = reader.read<uint32_t>();
    const uint32_t elementType = reader.read<uint32_t>();
    const uint64_t totalBytes = reader.read<uint64_t>();
    const uint64_t offsetWords = reader.read<uint64_t>();
    const uint32_t flag = reader.read<uint32_t>();
    // remainder counts the 32 bytes of fields that follow it plus the elements, so 832 means 800
    // element bytes. The signed type lets a value under 32 show up as negative and be rejected.
    const int64_t elementBytes = int64_t(remainder) - 32;
    if (elementBytes > 0) {
        reader.check(uint64_t(elementBytes));
    }
    if (elementBytes < 0 || elementBytes >= 4194000) {
        QO_LOG(logging::error) << "Vector frame size exceeds max event size";
        BOOST_THROW_EXCEPTION(QOAPILengthException());
    }
    const std::size_t elementSize = vectorElementSize(elementType);
    // The block must lie inside the vector it claims to belong to.
    if (elementSize == 0 || offsetWords > totalBytes / 4) {
        BOOST_THROW_EXCEPTION(QOAPILengthException());
    }
    const uint64_t offsetBytes = offsetWords * 4;
    // Bytes beyond the vector's end are not counted: with totalBytes 10, offsetWords 2 and
    // elementBytes 4, the sum 12 exceeds 10 and blockBytes becomes 2.
    const uint64_t blockBytes =
        uint64_t(elementBytes) + offsetBytes > totalBytes ? totalBytes - offsetBytes : uint64_t(elementBytes);
    const uint64_t blockElements = blockBytes / elementSize;
    if (blockElements > UINT32_MAX) {
        BOOST_THROW_EXCEPTION(QOAPILengthException());
    }
    record.reserved = 0;
    record.blockIndex = blockIndex;
    record.totalElements = totalBytes / elementSize;
    record.blockOffset = offsetBytes / elementSize;
    record.blockElements = uint32_t(blockElements);
    // blockIndex counts from 0, so index 2 of 3 blocks is the last.
    record.flags = uint8_t((blockIndex + 1 == blockCount ? QOVectorData::kLastBlock : 0) |
                           (flag != 0 ? QOVectorData::kWireFlag : 0));
    record.elementType = uint8_t(elementType);
    // The raises lie above this first write, so a rejected block leaves the event unchanged.
    std::memcpy(event.dataArea, &record, sizeof(record));
    std::memcpy(event.dataArea + QOVectorData::kElementsOffset, reader.position(), std::size_t(elementBytes));
    event.valueType = QO_VALUE_TYPE_VECTOR_DATA;
    event.count = 1;
    event.data = event.dataArea;
}

}  // namespace kelvor
