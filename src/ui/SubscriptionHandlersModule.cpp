/*
 * Ties a handler's value to a module parameter: updates copy it out of the module's own node tree,
 * not the one passed in, and writes are undone in the handler when the module refuses them. The
 * refresh methods take the last value of a node of their own kind and ignore other nodes.
 */
#include "ui/SubscriptionHandlersModule.hpp"

#include "model/ModuleParameters.hpp"
#include "node/Data.hpp"
#include "node/NodeTree.hpp"
#include "node/Samples.hpp"

namespace kelvor {

void SubscriptionHandlerModuleBase::update(DAQNodeTree& /*tree*/, const std::string& notifyPath) {
    updateFrom(module->getNodeTree(), module->removeModulePath(path), notifyPath);
}

void SubscriptionHandlerModuleBase::readModuleValue() {
    DAQNodeTree current;
    module->get(path, current);
    const auto entry = current.find(module->removeModulePath(path));
    if (entry != current.end() && entry->second) {
        refresh(entry->second);
    }
}

namespace detail {

template <class Value>
void ModuleValueFamily<Value>::writeOwn(const Value& newValue, bool initial) {
    if (initial) {
        if (!initialised) {
            // The given value survives only if the module yields no node of the handler's kind;
            // otherwise the read replaces it.
            value = newValue;
            readModuleValue();
            initialised = true;
        }
        markSeen();
        return;
    }
    // With 5 held and 9 refused, 5 is put back before showCorrection runs, so a subscriber that
    // reads the handler then gets 5.
    Value previous = value;
    value = newValue;
    if (const std::optional<std::string> refusal = module->set(path, newValue)) {
        // The module kept its value: so does the handler, and the control shows it again with the reason.
        value = std::move(previous);
        if (!showCorrection(*refusal) && tellFailure) {
            tellFailure(*refusal);
        }
    }
    // Marks accepted and refused writes alike, so the next update tells the subscribers even if
    // the time stamp stands still.
    markSeen();
}

// The body of writeOwn is visible only here, so each value type used by a handler needs its
// instantiation in this place.
template class ModuleValueFamily<double>;
template class ModuleValueFamily<int64_t>;
template class ModuleValueFamily<std::string>;

}  // namespace detail

void SubscriptionHandlerModuleDouble::refresh(const boost::shared_ptr<qoNode>& node) {
    if (const auto* doubles = dynamic_cast<const qoData<CoreDouble>*>(node.get())) {
        value = doubles->getLastValue().value;
    }
}

void SubscriptionHandlerModuleInt::refresh(const boost::shared_ptr<qoNode>& node) {
    if (const auto* integers = dynamic_cast<const qoData<CoreInteger>*>(node.get())) {
        value = integers->getLastValue().value;
    }
}

void SubscriptionHandlerModuleString::refresh(const boost::shared_ptr<qoNode>& node) {
    if (const auto* texts = dynamic_cast<const qoData<std::string>*>(node.get())) {
        value = texts->getLastValue();
    }
}

}  // namespace kelvor
