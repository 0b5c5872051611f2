#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "client/QOEvent.hpp"

namespace kelvor::test {

// A polled event holding these records as the data server delivers them.
template <typename Record>
std::unique_ptr<QOEvent> makeEvent(uint32_t valueType, const std::vector<Record>& records,
                                   const char* path = "/dev1001/demods/0/sample") {
    auto event = std::make_unique<QOEvent>();
    event->valueType = valueType;
    event->count = static_cast<uint32_t>(records.size());
    std::strncpy(event->path, path, QOEvent::kPathSize - 1);
    std::memcpy(event->data, records.data(), records.size() * sizeof(Record));
    return event;
}

// Demodulator samples every `spacing` ticks from `first` on with x = the values (y 0), trigger word 0.
inline std::vector<QODemodSample> demodSamples(const std::vector<double>& xs, uint64_t first = 0,
                                               uint64_t spacing = 10) {
    std::vector<QODemodSample> samples;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        QODemodSample sample{};
        sample.timeStamp = first + i * spacing;
        sample.x = xs[i];
        samples.push_back(sample);
    }
    return samples;
}

}  // namespace kelvor::test
