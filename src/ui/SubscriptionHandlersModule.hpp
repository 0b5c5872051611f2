#pragma once

#include "ui/HandlerValueKinds.hpp"
#include "ui/SubscriptionHandlerPolled.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace kelvor {

class ModuleParameters;

// "/module/" paths: the value is a parameter of an in-process module. Writes reach the module at once
// and are told in the next update pass; a new handler starts marked.
class SubscriptionHandlerModuleBase : public SubscriptionHandlerPolledBase {
public:
    SubscriptionHandlerModuleBase(std::string handlerPath, std::shared_ptr<ModuleParameters> moduleAccess)
        : SubscriptionHandlerPolledBase(std::move(handlerPath), 0), module(std::move(moduleAccess)) {}

    void update(DAQNodeTree& tree, const std::string& notifyPath) override;
    // A module's value is its own from the start.
    bool isReported() const override { return true; }

protected:
    // Copies the module's own current value of the path into the handler.
    void readModuleValue();

    // Held also after the module left the session's container.
    std::shared_ptr<ModuleParameters> module;
};

namespace detail {

template <class Value>
class ModuleValueFamily : public SubscriptionHandlerModuleBase {
public:
    using SubscriptionHandlerModuleBase::SubscriptionHandlerModuleBase;

protected:
    // An initial write only seeds the value before the module's own value is read; it sets nothing.
    void writeOwn(const Value& newValue, bool initial);

    Value value{};
};

extern template class ModuleValueFamily<double>;
extern template class ModuleValueFamily<int64_t>;
extern template class ModuleValueFamily<std::string>;

}  // namespace detail

class SubscriptionHandlerModuleDouble final
    : public detail::DoubleValueKind<detail::ModuleValueFamily<double>> {
public:
    using DoubleValueKind::DoubleValueKind;

protected:
    void refresh(const boost::shared_ptr<qoNode>& node) override;
};

class SubscriptionHandlerModuleInt final : public detail::IntValueKind<detail::ModuleValueFamily<int64_t>> {
public:
    using IntValueKind::IntValueKind;

protected:
    void refresh(const boost::shared_ptr<qoNode>& node) override;
};

class SubscriptionHandlerModuleString final
    : public detail::StringValueKind<detail::ModuleValueFamily<std::string>> {
public:
    using StringValueKind::StringValueKind;

protected:
    void refresh(const boost::shared_ptr<qoNode>& node) override;
};

}  // namespace kelvor
