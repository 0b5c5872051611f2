/*
 * Writes a fragment's head and end around whatever is streamed in between, using the depth kept in
 * the chunk to find the outermost block.
 */
#include "ui/DataBlock.hpp"

#include "ui/ResponseChunk.hpp"

namespace kelvor {

DataBlock::DataBlock(ResponseChunk& chunk, const std::string& targetId, const std::string& type, bool xhtml)
    : chunk_(chunk), xhtml_(xhtml) {
    // A nested block only counts: its id, type and xhtml flag have no effect.
    if (chunk_.depth++ != 0) {
        return;
    }
    chunk_.stream << "<data childid=\"" << targetId << "\" type=\"" << type << "\">";
    if (xhtml_) {
        chunk_.stream << "\n<html xmlns=\"http://www.w3.org/1999/xhtml\">\n";
    }
}

DataBlock::~DataBlock() {
    if (--chunk_.depth != 0) {
        return;
    }
    if (xhtml_) {
        chunk_.stream << "</html>\n";
    }
    chunk_.stream << "</data>\n";
}

}  // namespace kelvor
