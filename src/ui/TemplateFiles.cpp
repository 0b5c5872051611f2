/*
 * Turns a template name into a tree, or into XHTML text, with its placeholders replaced. The name
 * is checked, joined to the template folder and resolved, the file is parsed through one shared
 * cache, and the substitution works on the caller's own copy. Loading does not fill in the device
 * variables: a caller whose template uses them runs fillTemplateVariables on the map first.
 */
#include "ui/TemplateFiles.hpp"

#include "base/Exception.hpp"
#include "base/FileName.hpp"
#include "base/Folders.hpp"
#include "base/Logging.hpp"
#include "base/WebServerProperties.hpp"
#include "model/Device.hpp"
#include "model/LocalizeMap.hpp"
#include "ui/TemplateCache.hpp"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <array>
#include <sstream>

namespace kelvor {
namespace {

// The unit kinds whose counts every template sees as name + "Count" and name + "Count1".
constexpr std::array<std::pair<const char*, Feature_enum>, 18> kCountedFeatures = {{
    {"demods", Feature_enum::demods},
    {"extrefs", Feature_enum::extrefs},
    {"oscs", Feature_enum::oscs},
    {"plls", Feature_enum::plls},
    {"awgs", Feature_enum::awgs},
    {"pids", Feature_enum::pids},
    {"mods", Feature_enum::mods},
    {"boxcars", Feature_enum::boxcars},
    {"pwainputs", Feature_enum::pwainputs},
    {"pwaoutputs", Feature_enum::pwaoutputs},
    {"sigins", Feature_enum::sigins},
    {"sigouts", Feature_enum::sigouts},
    {"amplitudes", Feature_enum::amplitudes},
    {"auxins", Feature_enum::auxins},
    {"auxouts", Feature_enum::auxouts},
    {"aucarts", Feature_enum::aucarts},
    {"aupolars", Feature_enum::aupolars},
    {"triggers", Feature_enum::triggers},
}};

// Falls back to 0 when the device has no such output or the output lacks the capability, so a
// result of 0 may also mean that nothing was found. With one output, index 1 fails the size test
// and gives 0.
uint64_t amplitudeIndexOf(const Device& device, std::size_t output) {
    const auto outputs = device.getFeatureCaps(Feature_enum::sigouts);
    // The size test has to come first, as it keeps the index on its right within the vector.
    if (output >= outputs.size() || !outputs[output].hasCap("sigoutdemod")) {
        return 0;
    }
    return outputs[output].getCap("sigoutdemod");
}

}  // namespace

// Overwrites the entries it names and leaves others in the map as they were.
void fillTemplateVariables(const Device* device, HTMLObjectBase::TemplateVariables& variables,
                           const std::string& tab) {
    variables["tab"] = tab;
    variables["device"] = device != nullptr ? device->getSerial() : std::string();
    // Both names are written however many outputs the device has, so a template can use
    // sigout1AmplitudeIndex on a device with one output and reads "0".
    for (std::size_t output = 0; output < 2; ++output) {
        variables["sigout" + std::to_string(output) + "AmplitudeIndex"] =
            std::to_string(device != nullptr ? amplitudeIndexOf(*device, output) : 0);
    }
    for (const auto& [name, feature] : kCountedFeatures) {
        const std::size_t count = device != nullptr ? device->featureCount(feature) : 0;
        variables[std::string(name) + "Count"] = std::to_string(count);
        // Four demods give demodsCount "4" and demodsCount1 "5"; without a device they are "0" and
        // "1".
        variables[std::string(name) + "Count1"] = std::to_string(count + 1);
    }
}

std::string loadTemplateText(const WebServerProperties& settings, const LocalizeMap& texts,
                             const Device& device, const std::string& name,
                             const HTMLObjectBase::TemplateVariables& variables) {
    return detail::writeTemplateText(
        detail::readSubstitutedTemplate(settings, texts, device, name, variables));
}

namespace detail {

void checkTemplateName(const std::string& name) {
    if (!isPlainFileName(name)) {
        BOOST_THROW_EXCEPTION(QOException("Template name '" + name + "' is not a plain file name."));
    }
}

// The check runs before any path is built, so a refused name raises without reaching the file
// system.
std::string templateFilePath(const WebServerProperties& settings, const std::string& name) {
    checkTemplateName(name);
    return settings.getResourceFilePath(joinPath(kTemplateFolder, name));
}

boost::property_tree::ptree readTemplateFile(const WebServerProperties& settings, const std::string& name) {
    namespace xml = boost::property_tree::xml_parser;
    // Made on the first call and shared by all later ones, from any thread; the cache does its own
    // locking.
    static TemplateCache cache;
    // The cache returns a copy, which the caller may change without touching the cached tree. The
    // flags are part of what an entry must match, and being the same on each call here they never
    // cause a second parse.
    return cache.read(templateFilePath(settings, name), xml::no_comments | xml::trim_whitespace);
}

std::string writeTemplateText(const boost::property_tree::ptree& tree) {
    std::ostringstream out;
    boost::property_tree::xml_parser::write_xml(
        out, tree, boost::property_tree::xml_writer_make_settings<std::string>(' ', 0, "utf-8"));
    std::string text = out.str();
    // Must match what write_xml produces for the encoding name passed above, letter for letter:
    // with one changed alone, the find fails and the declaration stays in the text. The line break
    // that write_xml puts after it is not removed.
    static const std::string declaration = R"(<?xml version="1.0" encoding="utf-8"?>)";
    if (const auto at = text.find(declaration); at != std::string::npos) {
        text.erase(at, declaration.size());
    }
    return text;
}

// Works in place, so the tree passed in must not be one that others still need with its
// placeholders.
void substituteTemplate(boost::property_tree::ptree& tree, const HTMLObjectBase::TemplateVariables& variables,
                        const LocalizeMap& texts, const Device& device) {
    replaceLocalizeParams(tree, variables, texts, device.deviceFamilyName(), device.getOptions());
}

boost::property_tree::ptree readSubstitutedTemplate(const WebServerProperties& settings,
                                                    const LocalizeMap& texts, const Device& device,
                                                    const std::string& name,
                                                    const HTMLObjectBase::TemplateVariables& variables) {
    boost::property_tree::ptree tree = readTemplateFile(settings, name);
    QO_LOG(logging::debug) << "Loaded " << name;
    substituteTemplate(tree, variables, texts, device);
    return tree;
}

// The separators are dropped and the caller goes by position: "a?b=1&c=2" gives a, b, 1, c, 2, and
// "a?b=" gives a, b and an empty part. An empty text gives one empty part, not an empty list.
std::vector<std::string> splitTemplateQuery(const std::string& text) {
    std::vector<std::string> parts;
    boost::split(parts, text, boost::is_any_of("?&="));
    return parts;
}

}  // namespace detail
}  // namespace kelvor
