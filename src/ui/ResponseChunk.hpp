#pragma once

#include <cstdint>
#include <list>
#include <ostream>
#include <sstream>
#include <vector>

namespace kelvor {

// One chunk of the answer of a render pass: a text stream and the nesting depth of the update fragments
// open on it (0 while none is open). A binary chunk holds the bytes of one image frame.
struct ResponseChunk {
    ResponseChunk() = default;
    explicit ResponseChunk(uint32_t binaryFlag) : binary(binaryFlag) {}

    std::ostringstream stream;
    uint32_t binary = 0;
    int32_t depth = 0;
};

// Binary frames of one WebSocket answer, each sent to the browser as one message.
using BinaryFrames = std::vector<std::vector<unsigned char>>;

// The chunks of one answer, sent in list order. Elements add chunks to send fragments apart from the
// markup of their parent.
class ResponseChunkList {
public:
    ResponseChunkList() = default;
    // Binary frames are allowed only when the answer goes back over WebSocket.
    explicit ResponseChunkList(bool binaryFramesAllowed) : binaryFrames(binaryFramesAllowed) {}

    ResponseChunk& addChunk() { return chunks.emplace_back(); }
    ResponseChunk& addBinaryChunk() { return chunks.emplace_back(1U); }
    void clear() { chunks.clear(); }
    const std::list<ResponseChunk>& getChunks() const { return chunks; }
    bool binaryFramesAllowed() const { return binaryFrames; }

    // Text chunks go to the answer in order; with frames, each binary chunk becomes one frame. Without
    // frames a binary chunk is left out: it has no place in a text answer.
    void writeTo(std::ostream& answer, BinaryFrames* frames) const;

private:
    // A list: chunks handed out stay where they are while more are added.
    std::list<ResponseChunk> chunks;
    bool binaryFrames = false;
};

}  // namespace kelvor
