#pragma once

#include <boost/format/format_fwd.hpp>

#include <iosfwd>
#include <string>
#include <vector>

namespace kelvor {

// Writes one XHTML element as a scope: construction opens the start tag, attributes follow at once,
// closeStartTag adds the id and the classes, destruction writes the end tag. A disabled writer writes
// nothing, so optional parts render through the same calls. Values are written as given: callers escape.
class HTMLTag {
public:
    HTMLTag(std::string elementName, std::ostream& out, bool write);
    HTMLTag(std::string elementName, std::ostream& out, std::string elementId, bool write);
    HTMLTag(const HTMLTag&) = delete;
    HTMLTag& operator=(const HTMLTag&) = delete;
    // Does not close an open start tag.
    virtual ~HTMLTag();

    virtual HTMLTag& addClass(const std::string& className);
    virtual HTMLTag& addAttribute(const std::string& attribute, const boost::format& value);
    virtual HTMLTag& addAttribute(const std::string& attribute, const std::string& value);
    virtual void closeStartTag();

private:
    std::string name;
    std::ostream* stream;
    bool enabled;
    std::string id;
    std::vector<std::string> classes;
};

class HTMLDiv : public HTMLTag {
public:
    HTMLDiv(std::ostream& out, const boost::format& elementId, bool write);
    HTMLDiv(std::ostream& out, std::string elementId, bool write);
    HTMLDiv(std::ostream& out, bool write);
};

class HTMLUl : public HTMLTag {
public:
    HTMLUl(std::ostream& out, const boost::format& elementId, bool write);
};

class HTMLLi : public HTMLTag {
public:
    HTMLLi(std::ostream& out, const boost::format& elementId, bool write);
};

}  // namespace kelvor
