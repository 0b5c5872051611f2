/*
 * Builds a ConfigRule from a property tree element, either generic or for one device. Both public
 * builders call buildRule, which walks the children of the rule's own copy of the element and
 * fills the matching fields. With a device, options, filters and path matchers for other devices
 * are left out, and the UI blocks and rfm settings are read as well. The finished rule then serves
 * its blocks by name and its options as select entries.
 */
#include "model/ConfigRule.hpp"

#include "base/Exception.hpp"
#include "model/Device.hpp"
#include "model/DeviceMatcher.hpp"

#include <boost/algorithm/string/replace.hpp>

namespace kelvor {

namespace {

using boost::property_tree::ptree;

// The "/" separator keeps a dot in an attribute name from being read as a tree level. The fallback
// stands for a missing attribute; one that is present but empty gives an empty string.
std::string attribute(const ptree& element, const std::string& name, const std::string& fallback = "") {
    return element.get<std::string>(ptree::path_type("<xmlattr>/" + name, '/'), fallback);
}

UIBlock readUIBlock(const ptree& element) {
    UIBlock block;
    block.name = attribute(element, "name", "unknown");
    for (const auto& [displayName, display] : element) {
        if (displayName != "display") {
            continue;
        }
        // A display without a mode counts as narrow, and any mode other than "narrow" as regular.
        auto& cases =
            attribute(display, "mode", "narrow") == "narrow" ? block.narrowCases : block.regularCases;
        for (const auto& [caseName, displayCase] : display) {
            if (caseName == "case") {
                // A missing or unreadable value becomes case 0, and a later case with the same
                // value replaces the earlier one. A case without a path throws.
                cases[displayCase.get<int32_t>("<xmlattr>.value", 0)] = displayCase.get<std::string>("path");
            }
        }
    }
    return block;
}

// Without a device the rule is generic (see the header); the settings come with the device.
ConfigRule buildRule(const ptree& element, const Device* device, const WebServerProperties* serverSettings) {
    ConfigRule rule;
    rule.element = element;
    // Without a device everything matches, so a generic rule keeps the options of all devices.
    const auto matches = [device](const ptree& child) {
        return device == nullptr || elementMatchesDevice(child, *device);
    };
    for (auto child = rule.element.begin(); child != rule.element.end();) {
        const std::string& name = child->first;
        ptree& content = child->second;
        if (name == "option") {
            if (!matches(content)) {
                // erase returns the next child, so the increment at the end of the loop must be
                // skipped. Only the rule's copy shrinks; the caller's tree stays whole.
                child = rule.element.erase(child);
                continue;
            }
            std::string value = attribute(content, "value");
            if (device != nullptr) {
                // For a device with serial dev1, "/$device$/a" becomes "/dev1/a". A generic rule
                // keeps the placeholder and the filter attributes.
                boost::replace_all(value, "$device$", device->getSerial());
                stripDeviceFilterAttributes(content);
            }
            rule.options.push_back({value, content.data(), attribute(content, "disabled") == "true"});
        } else if (name == "predefined-filter") {
            if (matches(content)) {
                // A filter without an expression shows everything.
                rule.predefinedFilters.emplace_back(attribute(content, "name", "unknown"),
                                                    content.data().empty() ? ".*" : content.data());
            }
        } else if (name == "use-signals") {
            rule.useSignals = readConfigFlag(content);
        } else if (name == "path-matcher") {
            if (matches(content)) {
                // The last matching path matcher wins.
                rule.pathMatcher = content.data();
            }
        } else if (name == "parametric-options") {
            rule.parametricOptions = content.data();
            rule.parametricLabel = attribute(content, "label");
        } else if (name == "ui-block") {
            if (device != nullptr) {
                UIBlock block = readUIBlock(content);
                // std::move is only a cast, so block.name is still intact when it is used as the
                // key. Blocks without a name share the key "unknown", where the last one stays.
                rule.uiBlocks[block.name] = std::move(block);
            }
        } else if (name == "rfm-config") {
            if (device != nullptr) {
                // The settings pointer is null exactly when the device is, so the device check
                // covers both.
                rule.rfmConfig = readRfmConfig(content, *device, *serverSettings);
            }
        } else if (name == "<xmlattr>") {
            // Any non-empty text sets the flag, while "disabled" above needs exactly "true".
            rule.multiple = !attribute(rule.element, "multiple").empty();
        }
        ++child;
    }
    return rule;
}

}  // namespace

// A generic rule holds no blocks, so every name throws here. The reference points into the rule
// and must not outlive it.
const UIBlock& ConfigRule::getUIBlock(const std::string& name) const {
    const auto found = uiBlocks.find(name);
    if (found == uiBlocks.end()) {
        BOOST_THROW_EXCEPTION(QOException("Requested configuration for unknown UI block '" + name + "'."));
    }
    return found->second;
}

// Every call makes new option objects, in the order of the element's children.
SelectOptionList ConfigRule::selectOptions() const {
    SelectOptionList list;
    list.reserve(options.size());
    for (const ConfigOption& option : options) {
        list.push_back(
            std::make_shared<HTMLObjectSelectOption>(option.value, option.label, option.disabled, false));
    }
    return list;
}

// Empty or unreadable text counts as false instead of throwing.
bool readConfigFlag(const ptree& node) {
    return node.get_value_optional<bool>().value_or(false);
}

ConfigRule buildGenericConfigRule(const ptree& element) {
    return buildRule(element, nullptr, nullptr);
}

ConfigRule buildDeviceConfigRule(const ptree& element, const Device& device,
                                 const WebServerProperties& serverSettings) {
    return buildRule(element, &device, &serverSettings);
}

}  // namespace kelvor
