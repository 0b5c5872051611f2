#pragma once

#include <string>

namespace kelvor {

struct ResponseChunk;

// One update fragment as a scope on a chunk. Only the outermost block of a chunk writes the fragment's
// head and end, so an element that renders its children on its own chunk carries them inside its fragment.
class DataBlock {
public:
    DataBlock(ResponseChunk& chunk, const std::string& targetId, const std::string& type, bool xhtml);
    DataBlock(const DataBlock&) = delete;
    DataBlock& operator=(const DataBlock&) = delete;
    ~DataBlock();

private:
    ResponseChunk& chunk_;
    bool xhtml_;
};

}  // namespace kelvor
