#include "ui/UpdateFragment.hpp"

#include "base/XmlEscape.hpp"

namespace kelvor {

void writeUpdateFragment(std::ostream& out, const std::string& targetId, const std::string& kind,
                         const std::string& content, std::optional<std::size_t> index) {
    out << "<data childid=\"" << escapeXmlAttribute(targetId) << "\" type=\"" << escapeXmlAttribute(kind)
        << '"';
    if (index) {
        out << " index=\"" << *index << '"';
    }
    out << '>' << content << "</data>\n";
}

void writeUpdateFragmentText(std::ostream& out, const std::string& targetId, const std::string& kind,
                             std::string text, std::optional<std::size_t> index) {
    escapeXml(text);
    writeUpdateFragment(out, targetId, kind, text, index);
}

}  // namespace kelvor
