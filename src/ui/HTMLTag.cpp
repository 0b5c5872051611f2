/*
 * Streams an element's markup piece by piece instead of building it in memory. The name and the
 * attributes go out at once, while the id and the classes wait for closeStartTag, so a class may
 * still be added after attributes but has no effect once the start tag is closed. Nested elements
 * end in the right order because C++ destroys scoped objects in reverse order of construction.
 */
#include "ui/HTMLTag.hpp"

#include <boost/algorithm/string/join.hpp>
#include <boost/format.hpp>

#include <ostream>

namespace kelvor {

HTMLTag::HTMLTag(std::string elementName, std::ostream& out, bool write)
    : HTMLTag(std::move(elementName), out, std::string(), write) {}

// The stream is held by pointer and must outlive this object, because the destructor still writes
// to it.
HTMLTag::HTMLTag(std::string elementName, std::ostream& out, std::string elementId, bool write)
    : name(std::move(elementName)), stream(&out), enabled(write), id(std::move(elementId)) {
    if (enabled) {
        *stream << '<' << name;
    }
}

HTMLTag::~HTMLTag() {
    if (enabled) {
        *stream << "</" << name << ">\n";
    }
}

HTMLTag& HTMLTag::addClass(const std::string& className) {
    classes.push_back(className);
    return *this;
}

HTMLTag& HTMLTag::addAttribute(const std::string& attribute, const boost::format& value) {
    return addAttribute(attribute, value.str());
}

HTMLTag& HTMLTag::addAttribute(const std::string& attribute, const std::string& value) {
    if (enabled) {
        *stream << ' ' << attribute << "=\"" << value << '"';
    }
    return *this;
}

void HTMLTag::closeStartTag() {
    if (!enabled) {
        return;
    }
    if (!id.empty()) {
        *stream << " id=\"" << id << '"';
    }
    // Classes a and b give class="a b"; without classes the attribute is left out.
    if (!classes.empty()) {
        *stream << " class=\"" << boost::algorithm::join(classes, " ") << '"';
    }
    *stream << '>';
}

HTMLDiv::HTMLDiv(std::ostream& out, const boost::format& elementId, bool write)
    : HTMLTag("div", out, elementId.str(), write) {}

HTMLDiv::HTMLDiv(std::ostream& out, std::string elementId, bool write)
    : HTMLTag("div", out, std::move(elementId), write) {}

HTMLDiv::HTMLDiv(std::ostream& out, bool write) : HTMLTag("div", out, write) {}

HTMLUl::HTMLUl(std::ostream& out, const boost::format& elementId, bool write)
    : HTMLTag("ul", out, elementId.str(), write) {}

HTMLLi::HTMLLi(std::ostream& out, const boost::format& elementId, bool write)
    : HTMLTag("li", out, elementId.str(), write) {}

}  // namespace kelvor
