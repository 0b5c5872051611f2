#pragma once

namespace kelvor {

// Takes a parameter's value into a module's working setting; true when the setting changed.
template <typename Field, typename Value>
bool copyValue(Field& field, Value value) {
    const auto converted = static_cast<Field>(value);
    if (field == converted) {
        return false;
    }
    field = converted;
    return true;
}

}  // namespace kelvor
