#pragma once

#include <boost/property_tree/ptree_fwd.hpp>

#include <string>

namespace kelvor {

// One term of a device expression tested against the instrument (model text, option, feature).
class MatcherBase {
public:
    virtual bool matches(const std::string& term) const = 0;

protected:
    ~MatcherBase() = default;
};

// "|" and blanks separate alternatives, "&" and "." separate the terms of one alternative, "!" negates one
// term: "KX2|RQ&!LI". An empty expression holds. Reaching an empty term ("a||b", "RQ & LI") raises
// std::out_of_range; an alternative that holds before it ends the evaluation first.
bool matchExpression(const std::string& expression, const MatcherBase& matcher);

class Device;

// A term tested against the connected instrument.
class DeviceTermMatcher : public MatcherBase {
protected:
    explicit DeviceTermMatcher(const Device& device) : device_(device) {}
    ~DeviceTermMatcher() = default;

    const Device& device_;
};

// The instrument's model text contains the term, case-sensitively ("LI" matches RQLI and KX2LI).
class MatcherDeviceType : public DeviceTermMatcher {
public:
    explicit MatcherDeviceType(const Device& device) : DeviceTermMatcher(device) {}
    bool matches(const std::string& term) const override;
};

// The instrument's options hold the term exactly.
class MatcherDeviceOption : public DeviceTermMatcher {
public:
    explicit MatcherDeviceOption(const Device& device) : DeviceTermMatcher(device) {}
    bool matches(const std::string& term) const override;
};

// The instrument has at least one instance of the feature the term names; an unknown name raises.
class MatcherDeviceFeature : public DeviceTermMatcher {
public:
    explicit MatcherDeviceFeature(const Device& device) : DeviceTermMatcher(device) {}
    bool matches(const std::string& term) const override;
};

// Whether an element's filter attributes (data-qodevicetype-render, data-qodeviceoption-render, feature)
// all hold for the instrument; absent attributes hold.
bool elementMatchesDevice(const boost::property_tree::ptree& element, const Device& device);

// Removes the render, feature and read-only filter attributes, keeping the others in their order. An
// element without any attribute raises the property tree's "No such node" error.
void stripDeviceFilterAttributes(boost::property_tree::ptree& element);

}  // namespace kelvor
