/*
 * Builds the value messages for settings and samples, and finds the first time stamp in a finished
 * one. Both encoders open the body with value type, count, path length and path, which
 * firstTimestampOffset steps over again, so a change to that layout concerns all three functions.
 */
#include "sim/SimValueEncoding.hpp"

#include "client/QOEvent.hpp"

namespace kelvor {

SimFrame encodeSettingValue(const SimNode& node, std::uint16_t reference, bool legacy) {
    // Only a reservation: the fixed fields take at most 24 bytes (2 + 4 + 2 + 8 + 8).
    SimFrameBuilder out(simtype::value, reference, 32 + node.path.size() + node.bytes.size());
    std::uint16_t valueType;
    switch (node.kind) {
        case SimNodeKind::integerValue:
            valueType = legacy ? QO_VALUE_TYPE_INTEGER : QO_VALUE_TYPE_INTEGER_TS;
            break;
        case SimNodeKind::bytesValue:
            valueType = legacy ? QO_VALUE_TYPE_BYTE_ARRAY : QO_VALUE_TYPE_BYTE_ARRAY_TS;
            break;
        default:
            valueType = legacy ? QO_VALUE_TYPE_DOUBLE : QO_VALUE_TYPE_DOUBLE_TS;
    }
    out.put<std::uint16_t>(valueType).put<std::uint32_t>(1).putString(node.path);
    if (!legacy) {
        out.put<std::uint64_t>(node.timestamp);
    }
    // Must split the kinds as the switch above does, or the payload would not match its value
    // type; other kinds go out as doubles in both.
    switch (node.kind) {
        case SimNodeKind::integerValue:
            out.put<std::int64_t>(node.integerValue);
            break;
        case SimNodeKind::bytesValue:
            out.put<std::uint32_t>(static_cast<std::uint32_t>(node.bytes.size()));
            out.putBytes(node.bytes.data(), node.bytes.size());
            break;
        default:
            out.put<double>(node.doubleValue);
    }
    return out.finish();
}

SimFrame encodeSamples(std::uint16_t reference, std::uint16_t valueType, std::string_view path,
                       const void* samples, std::uint32_t count, std::size_t sampleSize) {
    SimFrameBuilder out(simtype::value, reference, 8 + path.size() + count * sampleSize);
    out.put<std::uint16_t>(valueType).put<std::uint32_t>(count).putString(path);
    out.putBytes(samples, count * sampleSize);
    return out.finish();
}

std::ptrdiff_t firstTimestampOffset(const std::vector<std::uint8_t>& frame) {
    constexpr std::size_t valueHeader = frameHeaderSize + 2 + 4;  // value type, count
    // The path length's two bytes must be there before they are read.
    if (frame.size() < valueHeader + 2) {
        return -1;
    }
    const auto valueType = readLittleEndian<std::uint16_t>(frame.data() + frameHeaderSize);
    const auto count = readLittleEndian<std::uint32_t>(frame.data() + frameHeaderSize + 2);
    const auto pathLength = readLittleEndian<std::uint16_t>(frame.data() + valueHeader);
    // A path of 7 bytes puts the data 15 bytes after the frame header (2 + 4 + 2 + 7).
    const std::size_t data = valueHeader + 2 + pathLength;
    switch (valueType) {
        case QO_VALUE_TYPE_DEMOD_SAMPLE:
        case QO_VALUE_TYPE_AUXIN_SAMPLE:
        case QO_VALUE_TYPE_DIO_SAMPLE:
        case QO_VALUE_TYPE_DOUBLE_TS:
        case QO_VALUE_TYPE_INTEGER_TS:
        case QO_VALUE_TYPE_BYTE_ARRAY_TS:
        case QO_VALUE_TYPE_CNT_SAMPLE:
        case QO_VALUE_TYPE_TREE_CHANGE_DATA:
        case QO_VALUE_TYPE_IMPEDANCE_SAMPLE:
            // An event without samples, or one cut off within the 8 bytes of the stamp, has no
            // offset either.
            return count > 0 && frame.size() >= data + 8 ? static_cast<std::ptrdiff_t>(data) : -1;
        default:
            return -1;
    }
}

}  // namespace kelvor
