#pragma once

#include <boost/property_tree/ptree_fwd.hpp>

#include <string>
#include <string_view>

namespace kelvor {

// Parses the markup (white space around text content trimmed) and appends each of its top-level elements
// as the last child of the template element. Raises the XML reader's error for broken markup.
void appendMarkup(boost::property_tree::ptree& templateElement, const std::string& markup);

// The tree path of an attribute of the element.
boost::property_tree::path templateAttributePath(const std::string& name);
// The attribute's value, or null where the element does not carry it.
const std::string* findTemplateAttribute(const boost::property_tree::ptree& templateElement, std::string_view name);
// Whether the element carries the attribute, whatever its value.
bool hasTemplateAttribute(const boost::property_tree::ptree& templateElement, std::string_view name);
// The attribute's value, empty where the element does not carry it.
std::string getTemplateAttribute(const boost::property_tree::ptree& templateElement, std::string_view name);
// Sets the attribute, replacing a value it had.
void setTemplateAttribute(boost::property_tree::ptree& templateElement, const std::string& name,
                          const std::string& value);

}  // namespace kelvor
