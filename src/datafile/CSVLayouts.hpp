#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "datafile/CSVLine.hpp"
#include "node/Data.hpp"

namespace kelvor {

// One column of a node entry of structure.xml: name, datatype, signal.
struct CSVColumn {
    const char* name;
    const char* datatype;
    const char* signal;
};

// What structure.xml says of a node type; types without an entry have no type text.
struct CSVDescription {
    const char* typeText = nullptr;
    std::vector<CSVColumn> columns;
    // The last column stands for all further cells ("col8-n").
    bool lastColumnRepeats = false;
};

// The CSV lines of one element type: its header (which may depend on the first element of a part),
// the lines of one element, and its structure.xml entry. typeFlag is the node's (scope layouts).
template <typename T>
struct CSVLayout {
    // The node's held last value stands in for an empty chunk.
    static const bool useLastValue;
    // Lines the header counts for toward the part limit.
    static const uint64_t headerLines;
    static void header(CSVLine& line, const T& first, bool typeFlag);
    // Returns the number of lines written.
    static uint64_t rows(CSVLine& line, uint64_t chunk, const T& element, bool typeFlag);
    static const CSVDescription& description(bool typeFlag);
};

}  // namespace kelvor
