/*
 * Draws a box with the escaped class name in a chunk of its own, under the element's id, and then
 * renders the children into that same chunk.
 */
#include "ui/HTMLObjectPlaceholder.hpp"

#include "base/XmlEscape.hpp"
#include "ui/DataBlock.hpp"
#include "ui/HTMLTag.hpp"
#include "ui/ResponseChunk.hpp"

namespace kelvor {

HTMLObjectPlaceholder::HTMLObjectPlaceholder(std::string elementId, std::string format,
                                             std::string parentElementId, const PageServices& pageServices,
                                             std::string className)
    : HTMLObjectBase(std::move(elementId), std::move(format), std::move(parentElementId), pageServices),
      className_(std::move(className)) {}

void HTMLObjectPlaceholder::render(ResponseChunk& /*chunk*/, ResponseChunkList& chunks) {
    // A chunk of its own: the box replaces the markup that its page already sent.
    ResponseChunk& box = chunks.addChunk();
    {
        // The inner scope ends div and then block before renderChildren() runs, so whatever they
        // write on destruction stands ahead of the children's output.
        DataBlock block(box, id, "replace", true);
        HTMLDiv div(box.stream, id, true);
        div.addClass("notbuilt");
        div.closeStartTag();
        box.stream << escapeXmlAttribute(className_) << ": not built yet";
    }
    renderChildren(box, chunks);
}

}  // namespace kelvor
