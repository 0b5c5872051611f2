#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace kelvor::probe {

// Calls take(x, y) for each little-endian record (uint64 x, float64 y) of the file; false when it cannot
// be opened.
template <class Take>
bool readSamples(const char* path, Take take) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return false;
    }
    struct Record {
        uint64_t x;
        double y;
    };
    std::vector<Record> chunk(1 << 16);
    std::size_t got = 0;
    while ((got = std::fread(chunk.data(), sizeof(Record), chunk.size(), file)) > 0) {
        for (std::size_t i = 0; i < got; ++i) {
            take(chunk[i].x, chunk[i].y);
        }
    }
    std::fclose(file);
    return true;
}

}  // namespace kelvor::probe
