/*
 * Reads and sets attributes on parsed template elements and adds further markup to them. Boost's
 * XML reader keeps the attributes of an element as children of one special child, which
 * findTemplateAttribute searches and the two getters build on. Setting goes through a tree path
 * instead, which creates that child where it is missing.
 */
#include "ui/TemplateMarkup.hpp"

#include "base/BoundedMarkup.hpp"
#include "ui/TemplateLimits.hpp"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <sstream>

namespace kelvor {

// The separator "/" cannot occur in an XML name, so an attribute such as "data.x" stays one key
// instead of becoming two levels.
boost::property_tree::ptree::path_type templateAttributePath(const std::string& name) {
    // Attribute names may hold ".", the default separator of tree paths.
    return boost::property_tree::ptree::path_type("<xmlattr>/" + name, '/');
}

void appendMarkup(boost::property_tree::ptree& templateElement, const std::string& markup) {
    boost::property_tree::ptree parsed;
    // Parsed into a tree of its own, so markup that fails to read leaves the template element
    // unchanged.
    readBoundedXml(markup, "template markup", parsed, boost::property_tree::xml_parser::trim_whitespace,
                   TemplateLimits::file);
    for (auto& [name, element] : parsed) {
        // add_child appends even when the name is already there, so two elements of the same name
        // are both kept.
        templateElement.add_child(boost::property_tree::ptree::path_type(name, '/'), element);
    }
}

// Every element of a template is asked for its attributes: looked up without building a tree path.
const std::string* findTemplateAttribute(const boost::property_tree::ptree& templateElement, std::string_view name) {
    static const std::string attributesKey = "<xmlattr>";
    const auto attributes = templateElement.find(attributesKey);
    if (attributes == templateElement.not_found()) {
        return nullptr;
    }
    for (const auto& [key, value] : attributes->second) {
        if (key == name) {
            // Points into the tree: valid until the attribute is removed or the tree is destroyed.
            return &value.data();
        }
    }
    return nullptr;
}

bool hasTemplateAttribute(const boost::property_tree::ptree& templateElement, std::string_view name) {
    return findTemplateAttribute(templateElement, name) != nullptr;
}

// Cannot tell an empty attribute from a missing one; hasTemplateAttribute can.
std::string getTemplateAttribute(const boost::property_tree::ptree& templateElement, std::string_view name) {
    const std::string* value = findTemplateAttribute(templateElement, name);
    return value != nullptr ? *value : std::string();
}

void setTemplateAttribute(boost::property_tree::ptree& templateElement, const std::string& name,
                          const std::string& value) {
    templateElement.put(templateAttributePath(name), value);
}

}  // namespace kelvor
