/*
 * Keeps a subscriber's list of paths and passes subscribing, leaving and display changes on to the
 * page's path subscription, path by path. List and registrations are separate: a path added after
 * subscribe is not registered until the next call, and one removed before unsubscribe is not left
 * by it.
 */
#include "model/SubscriberBase.hpp"

#include "model/HTMLPathSubscription.hpp"
#include "model/LocalParameters.hpp"
#include "model/PathClass.hpp"
#include "base/PathSignalPair.hpp"
#include "model/SessionContext.hpp"
#include "model/SignalProps.hpp"
#include "model/SubscriberDepartures.hpp"

#include <algorithm>

namespace kelvor {

SubscriberBase::~SubscriberBase() {
    // The table is held weakly: if it has ended, or none was set, lock gives null and nobody is
    // told.
    if (const auto table = departures.lock()) {
        table->tell();
    }
}

void SubscriberBase::addPath(const std::string& path) {
    if (!hasPath(path)) {
        paths.push_back(path);
    }
}

void SubscriberBase::addPaths(const std::vector<std::string>& newPaths) {
    for (const std::string& path : newPaths) {
        addPath(path);
    }
}

void SubscriberBase::removePath(const std::string& path) {
    paths.erase(std::remove(paths.begin(), paths.end(), path), paths.end());
}

bool SubscriberBase::hasPath(const std::string& path) const {
    return std::find(paths.begin(), paths.end(), path) != paths.end();
}

void SubscriberBase::subscribe() {
    // Taken before the loop, so an object without a shared owner raises before any path is
    // registered.
    const auto self = std::static_pointer_cast<SubscriberBase>(shared_from_this());
    // Walks the live list, so nothing called from here may add or remove this object's paths.
    for (const std::string& path : paths) {
        pathSubscription().subscribe(path, self, nodeDataTypeOf(path));
    }
}

void SubscriberBase::unsubscribe() {
    // Only a shared-owned object can be subscribed; keep the rule of subscribe.
    (void)shared_from_this();
    for (const std::string& path : paths) {
        pathSubscription().unsubscribe(path, *this);
    }
}

void SubscriberBase::setReadOnlyUI(bool readOnly) {
    for (const std::string& path : paths) {
        pathSubscription().setReadOnlyUI(path, readOnly);
    }
}

void SubscriberBase::setHiddenUI(bool hidden) {
    for (const std::string& path : paths) {
        pathSubscription().setHiddenUI(path, hidden);
    }
}

void SubscriberBase::showCorrectionUI(const std::string& reason) {
    for (const std::string& path : paths) {
        pathSubscription().showCorrectionUI(path, reason);
    }
}

void SubscriberBase::subscribePath(const std::shared_ptr<LocalParameterBase>& parameter,
                                   const std::string& path) {
    bindLocalParameter(parameter, path, OwnedCallback{});
}

NodeDataType SubscriberBase::nodeDataTypeOf(const std::string& path) const {
    // Local and module values take the subscriber's own kind, as do nodes when no rules are loaded.
    if (isLocalPath(path) || isModulePath(path) || !page().rules.signalProps) {
        return NodeDataType::none;
    }
    // Data types belong to node rules, so only the path part is looked up. A first lookup also
    // fixes the node's signal list for the device known by then.
    return page().rules.signalProps->getNodeProps(PathSignalPair(path).path).dataType;
}

HTMLPathSubscription& SubscriberBase::pathSubscription() const {
    return page().paths;
}

}  // namespace kelvor
