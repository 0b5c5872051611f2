/*
 * Copies each chunk's bytes out of its stream and routes them by the binary flag; empty text is
 * skipped, but an empty binary chunk still becomes a frame.
 */
#include "ui/ResponseChunk.hpp"

namespace kelvor {

void ResponseChunkList::writeTo(std::ostream& answer, BinaryFrames* frames) const {
    for (const ResponseChunk& chunk : chunks) {
        const std::string bytes = chunk.stream.str();
        if (chunk.binary != 0) {
            if (frames != nullptr) {
                frames->emplace_back(bytes.begin(), bytes.end());
            }
        } else if (!bytes.empty()) {
            answer << bytes;
        }
    }
}

}  // namespace kelvor
