#pragma once

#include "awg/ComponentException.hpp"
#include "awg/WaveParseCache.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace kelvor {

class CsvException : public ComponentException {
public:
    explicit CsvException(std::string message = {}) : ComponentException(std::move(message), "CSV Exception") {}
};

// Reads the text wave files (".csv", ".txt"): lines of amplitudes or integer sample words, one column
// per channel, or the time form ("% Time (s), Wave (V)": time;amplitude lines, one block per channel).
// Carries the parse cache; keeps no other state between calls.
class CsvParser : public CachedParser {
public:
    explicit CsvParser(bool useCache = false, const std::string& directory = {}, TimeSource now = {});

    // The sample words in file order, channels interleaved. Throws CsvException: 29 for inconsistent
    // columns, uneven time-form blocks or a file without channels; 30 for a value that does not convert;
    // 62 for a file beyond the size limits.
    std::vector<uint16_t> parse(const std::string& path);
    // The channel count; a file without any channel (empty, unreadable, no number) throws 29.
    int32_t getChannels(const std::string& path);
    // Every number and the separator after it become the number and one comma.
    static std::string normalizeLine(const std::string& line);
};

}  // namespace kelvor
