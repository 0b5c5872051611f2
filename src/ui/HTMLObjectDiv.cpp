/*
 * Sends one data fragment for each path that has a value, then lets the children render into the
 * chunk it was given.
 */
#include "ui/HTMLObjectDiv.hpp"

#include "base/XmlEscape.hpp"
#include "model/HTMLPathSubscription.hpp"
#include "ui/ResponseChunk.hpp"

namespace kelvor {

void HTMLObjectDiv::render(ResponseChunk& chunk, ResponseChunkList& chunks) {
    if (paths.empty()) {
        renderChildren(chunk, chunks);
        return;
    }
    std::ostream& out = chunks.addChunk().stream;
    // The index is the position in paths, not a running count: if the second of three paths has no
    // value, the fragments carry 0 and 2.
    const bool indexed = paths.size() >= 2;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        std::optional<std::string> value = values.text(pathSubscription(), paths[i]);
        if (!value) {
            continue;
        }
        out << "<data childid=\"" << id << "\" type=\"" << typeName << '"';
        if (indexed) {
            out << " index=\"" << i << '"';
        }
        escapeXml(*value);
        out << '>' << *value << "</data>\n";
    }
    renderChildren(chunk, chunks);
}

}  // namespace kelvor
