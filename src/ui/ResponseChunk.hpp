#pragma once

#include <cstdint>
#include <list>
#include <sstream>

namespace kelvor {

// One chunk of the answer of a render pass: a text stream and the nesting depth of the update fragments
// open on it (0 while none is open).
struct ResponseChunk {
    ResponseChunk() = default;
    explicit ResponseChunk(int32_t startDepth) : depth(startDepth) {}

    std::ostringstream stream;
    int32_t depth = 0;
};

// The chunks of one answer, sent in list order. Elements add chunks to send value fragments apart from
// their markup.
class ResponseChunkList {
public:
    ResponseChunk& addChunk() { return chunks.emplace_back(); }
    const std::list<ResponseChunk>& getChunks() const { return chunks; }

private:
    // A list: chunks handed out stay where they are while more are added.
    std::list<ResponseChunk> chunks;
};

}  // namespace kelvor
