#include "ui/TemplateMarkup.hpp"

#include "base/BoundedMarkup.hpp"
#include "ui/TemplateLimits.hpp"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <sstream>

namespace kelvor {

boost::property_tree::ptree::path_type templateAttributePath(const std::string& name) {
    // Attribute names may hold ".", the default separator of tree paths.
    return boost::property_tree::ptree::path_type("<xmlattr>/" + name, '/');
}

void appendMarkup(boost::property_tree::ptree& templateElement, const std::string& markup) {
    boost::property_tree::ptree parsed;
    readBoundedXml(markup, "template markup", parsed, boost::property_tree::xml_parser::trim_whitespace,
                   TemplateLimits::file);
    for (auto& [name, element] : parsed) {
        templateElement.add_child(boost::property_tree::ptree::path_type(name, '/'), element);
    }
}

bool hasTemplateAttribute(const boost::property_tree::ptree& templateElement, const std::string& name) {
    return templateElement.get_child_optional(templateAttributePath(name)).has_value();
}

std::string getTemplateAttribute(const boost::property_tree::ptree& templateElement,
                                 const std::string& name) {
    return templateElement.get<std::string>(templateAttributePath(name), "");
}

void setTemplateAttribute(boost::property_tree::ptree& templateElement, const std::string& name,
                          const std::string& value) {
    templateElement.put(templateAttributePath(name), value);
}

}  // namespace kelvor
