/*
 * Sends a changed property to the browser as one data fragment and clears its mark first, so
 * nothing more goes out until the next change.
 */
#include "ui/HTMLProperty.hpp"

#include "base/XmlEscape.hpp"

namespace kelvor {

void HTMLPropertyBase::renderIfChanged(std::ostream& chunk) {
    if (!changed) {
        return;
    }
    changed = false;
    chunk << "<data childid=\"" << escapeXmlAttribute(name) << "\" type=\"" << escapeXmlAttribute(kind)
          << "\">" << toString() << "</data>\n";
}

std::string HTMLPropertyHide::toString() const {
    return std::string("{\"hidden\": \"") + (value ? "hidden" : "") + "\"}";
}

}  // namespace kelvor
