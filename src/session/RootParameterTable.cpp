/*
 * Keeps the root's parameters in one map from path to base pointer and gives typed access to them.
 * Getters and setters go through one lookup that checks the parameter's kind at run time, so a
 * wrong path or kind ends in an exception and not in a default value. The control flags bypass the
 * map and go straight to the path subscription.
 */
#include "session/RootParameterTable.hpp"

#include "client/QOAPIException.hpp"
#include "model/HTMLPathSubscription.hpp"
#include "model/LocalParameters.hpp"

namespace kelvor {

namespace {

// Has no general definition: a parameter kind without a specialization below fails to build.
template <class Parameter>
const char* kindName();
template <>
const char* kindName<LocalParameterBool>() {
    return "bool";
}
template <>
const char* kindName<LocalParameterInt>() {
    return "int";
}
template <>
const char* kindName<LocalParameterDouble>() {
    return "double";
}
template <>
const char* kindName<LocalParameterString>() {
    return "string";
}

}  // namespace

// Entering a path a second time replaces the pointer held here.
void RootParameterTable::enter(const std::string& path, std::shared_ptr<LocalParameterBase> parameter) {
    parameters_[path] = std::move(parameter);
}

template <class Parameter>
Parameter& RootParameterTable::parameter(const std::string& path) const {
    const auto entry = parameters_.find(path);
    // One null test covers both failures, an unknown path and a parameter of another kind: getInt
    // on a bool parameter throws "No int parameter ...".
    Parameter* typed = entry == parameters_.end() ? nullptr : dynamic_cast<Parameter*>(entry->second.get());
    if (typed == nullptr) {
        BOOST_THROW_EXCEPTION(
            QOAPIException("No " + std::string(kindName<Parameter>()) + " parameter '" + path + "'."));
    }
    return *typed;
}

bool RootParameterTable::getBool(const std::string& path) const {
    return parameter<LocalParameterBool>(path).get();
}
int64_t RootParameterTable::getInt(const std::string& path) const {
    return parameter<LocalParameterInt>(path).get();
}
double RootParameterTable::getDouble(const std::string& path) const {
    return parameter<LocalParameterDouble>(path).get();
}
const std::string& RootParameterTable::getString(const std::string& path) const {
    return parameter<LocalParameterString>(path).get();
}
void RootParameterTable::set(const std::string& path, bool value) {
    parameter<LocalParameterBool>(path).set(value);
}
void RootParameterTable::set(const std::string& path, int64_t value) {
    parameter<LocalParameterInt>(path).set(value);
}
void RootParameterTable::set(const std::string& path, double value) {
    parameter<LocalParameterDouble>(path).set(value);
}
// Pass a std::string, not a literal: a literal's pointer converts to bool before it converts to
// std::string, so the bool overload would be chosen and the lookup would throw.
void RootParameterTable::set(const std::string& path, const std::string& value) {
    parameter<LocalParameterString>(path).set(value);
}
void RootParameterTable::setIfChanged(const std::string& path, bool value) {
    parameter<LocalParameterBool>(path).setIfChanged(value);
}
void RootParameterTable::setIfChanged(const std::string& path, int64_t value) {
    parameter<LocalParameterInt>(path).setIfChanged(value);
}
void RootParameterTable::setIfChanged(const std::string& path, double value) {
    parameter<LocalParameterDouble>(path).setIfChanged(value);
}
void RootParameterTable::setIfChanged(const std::string& path, const std::string& value) {
    parameter<LocalParameterString>(path).setIfChanged(value);
}

void RootParameterTable::setReadOnlyUI(const std::string& path, bool readOnly) {
    subscription_.setReadOnlyUI(path, readOnly);
}

void RootParameterTable::setHiddenUI(const std::string& path, bool hidden) {
    subscription_.setHiddenUI(path, hidden);
}

// Both dialog texts must have been entered before the first message, because setIfChanged throws
// for an unknown path.
void RootParameterTable::showMessage(const std::string& title, const std::string& text) {
    setIfChanged("/local/msgdialog/title", title);
    setIfChanged("/local/msgdialog/text", text);
    setHiddenUI("/local/msgdialog/cancel", true);
}

}  // namespace kelvor
