#pragma once

#include "ui/HTMLObjectBase.hpp"

#include <boost/property_tree/ptree.hpp>

#include <string>
#include <vector>

namespace kelvor {

class Device;
class LocalizeMap;
class WebServerProperties;

// A template's XHTML text with the variables and the page's texts substituted; no element is made.
std::string loadTemplateText(const WebServerProperties& settings, const LocalizeMap& texts,
                             const Device& device, const std::string& name,
                             const HTMLObjectBase::TemplateVariables& variables);

// Writes the device variables of a template: tab, device, the two output amplitude indices and the unit
// counts (with and without "1"). Without a device the serial is empty and every count 0.
void fillTemplateVariables(const Device* device, HTMLObjectBase::TemplateVariables& variables,
                           const std::string& tab);

namespace detail {

// Page templates live in this folder of the resource folder.
inline constexpr const char* kTemplateFolder = "templates";

// Names come from commands and settings files too: a template name must be one plain file name, any
// other raises QOException.
void checkTemplateName(const std::string& name);
// The file of a template. Names come from commands and settings files too, so a name must be one plain
// file name; any other raises QOException.
std::string templateFilePath(const WebServerProperties& settings, const std::string& name);
// Reads a template with comments dropped and texts trimmed; the XML reader's error for a missing or
// malformed file.
boost::property_tree::ptree readTemplateFile(const WebServerProperties& settings, const std::string& name);
// The tree as XHTML text without indentation and without the XML declaration.
std::string writeTemplateText(const boost::property_tree::ptree& tree);
// Replaces "$name$" placeholders from the variables, then from the session's localised texts for the
// device's family and options.
void substituteTemplate(boost::property_tree::ptree& tree, const HTMLObjectBase::TemplateVariables& variables,
                        const LocalizeMap& texts, const Device& device);
// Reads the template and substitutes it.
boost::property_tree::ptree readSubstitutedTemplate(const WebServerProperties& settings,
                                                    const LocalizeMap& texts, const Device& device,
                                                    const std::string& name,
                                                    const HTMLObjectBase::TemplateVariables& variables);
// Splits a query text at every "?", "&" and "=", empty parts kept.
std::vector<std::string> splitTemplateQuery(const std::string& text);

}  // namespace detail
}  // namespace kelvor
