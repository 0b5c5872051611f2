#pragma once

#include "model/HTMLObjectSelectOption.hpp"
#include "model/RfmConfig.hpp"

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kelvor {

class Device;
class WebServerProperties;

// A named alternative sub-layout: the template path of each case, for narrow and regular displays.
struct UIBlock {
    std::string name;
    std::map<int64_t, std::string> narrowCases;
    std::map<int64_t, std::string> regularCases;
};

// One choice a rule lists.
struct ConfigOption {
    std::string value;
    std::string label;
    bool disabled = false;
};

// What the configuration says about one rule key: select choices, tree filters, UI blocks, file-manager
// settings, and the element itself for the readers that take more from it. Generic rules are shared by
// all sessions: nothing in a rule changes once it is built.
struct ConfigRule {
    // Empty for the default rule: callers recognise a missing rule by an element without children.
    boost::property_tree::ptree element;
    std::vector<std::pair<std::string, std::string>> predefinedFilters;
    bool useSignals = false;
    std::string pathMatcher;
    std::string parametricOptions;
    // Put before each numbered label of those options ("Osc " makes "Osc 1"); the element's "label".
    std::string parametricLabel;
    std::map<std::string, UIBlock> uiBlocks;
    RfmConfig rfmConfig;
    std::vector<ConfigOption> options;
    bool multiple = false;

    // New select options of the choices, none selected: a select marks its selection on its own ones.
    SelectOptionList selectOptions() const;

    // Raises QOException for a name the rule has no block of.
    const UIBlock& getUIBlock(const std::string& name) const;
};

// A rule of no instrument: every option counts, UI blocks and file-manager settings are not read.
ConfigRule buildGenericConfigRule(const boost::property_tree::ptree& element);
// A rule of a device section: options, filters and path matchers are filtered by the instrument and
// "$device$" in option values becomes its serial.
ConfigRule buildDeviceConfigRule(const boost::property_tree::ptree& element, const Device& device,
                                 const WebServerProperties& serverSettings);

// A text that reads as a boolean (0, 1, true, false); anything else is false.
bool readConfigFlag(const boost::property_tree::ptree& node);

}  // namespace kelvor
