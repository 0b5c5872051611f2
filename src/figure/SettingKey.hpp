#pragma once

#include <boost/property_tree/ptree.hpp>

namespace kelvor {

// A figure's setting from its key; a missing key or a text that does not convert writes the parameter's
// current value again.
template <class Parameter>
void loadSettingKey(const boost::property_tree::ptree& tree, const char* key, Parameter& parameter) {
    using Value = typename Parameter::ValueType;
    const auto value = tree.get_optional<Value>(key);
    parameter.set(value ? *value : parameter.get());
}

}  // namespace kelvor
