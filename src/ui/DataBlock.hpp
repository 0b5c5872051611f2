#pragma once

#include <string>

namespace kelvor {

struct ResponseChunk;

// The update fragment of one element as a scope: "<data childid=... type=...>", the content the scope
// writes, "</data>". Only the outermost block on a chunk writes head and end, so an element that renders
// its children on its own chunk carries them inside its fragment.
class DataBlock {
public:
    static constexpr const char* kXhtmlNamespace = "http://www.w3.org/1999/xhtml";

    // The id and type are written as given: callers pass ids of their own elements.
    DataBlock(ResponseChunk& chunk, const std::string& targetId, const std::string& type, bool xhtml);
    DataBlock(const DataBlock&) = delete;
    DataBlock& operator=(const DataBlock&) = delete;
    ~DataBlock();

private:
    ResponseChunk& chunk_;
    bool xhtml_;
};

}  // namespace kelvor
