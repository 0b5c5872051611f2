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
    std::ostream& values = chunks.addChunk().stream;
    const bool indexed = paths.size() >= 2;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        values << "<data childid=\"" << id << "\" type=\"" << typeName << '"';
        if (indexed) {
            values << " index=\"" << i << '"';
        }
        std::string value = pathSubscription().getString(paths[i]);
        escapeXml(value);
        values << '>' << value << "</data>\n";
    }
    renderChildren(chunk, chunks);
}

}  // namespace kelvor
