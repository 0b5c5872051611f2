#pragma once

// Event messages as the data server sends them, for tests that feed a connection through a fake peer.

#include <cstdint>
#include <string>

#include "FakeDataServer.hpp"
#include "client/LittleEndian.hpp"

namespace kelvor::test {

// One event: message 15 with reference 0, value type, count, path and data.
inline Bytes eventFrame(uint16_t valueType, uint32_t count, const std::string& path, const Bytes& data) {
    Bytes body;
    appendLittleEndian<uint16_t>(body, valueType);
    appendLittleEndian<uint32_t>(body, count);
    appendString(body, path);
    body.insert(body.end(), data.begin(), data.end());
    return frameBytes(15, 0, body);
}

// An integer event (value type 2) carrying these values.
inline Bytes integerEvent(const std::string& path, std::initializer_list<int64_t> values) {
    Bytes data;
    for (int64_t value : values) {
        appendLittleEndian<int64_t>(data, value);
    }
    return eventFrame(2, uint32_t(values.size()), path, data);
}

}  // namespace kelvor::test
