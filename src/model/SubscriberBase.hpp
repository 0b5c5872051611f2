#pragma once

#include "model/CallbackRegistrator.hpp"
#include "model/NodeDataType.hpp"

#include <memory>
#include <string>
#include <vector>

namespace kelvor {

class HTMLPathSubscription;
class LocalParameterBase;
class SubscriberDepartures;

// An object that follows node paths through the session's path subscription.
class SubscriberBase : public CallbackRegistrator {
public:
    SubscriberBase(const PageServices& pageServices, std::string valueTypeName)
        : CallbackRegistrator(pageServices), typeName(std::move(valueTypeName)) {}
    // Tells the table that listed this object of its end.
    ~SubscriberBase() override;

    // Called in the update pass when a subscribed path changed or was written.
    virtual void handleChange(const std::string& path) = 0;
    // The page entered the value of a path it follows (HTMLPathSubscription::enter); the pass tells it.
    virtual void enteredByPage() {}
    virtual void setReadOnly(bool /*readOnly*/) {}
    virtual void setHidden(bool /*hidden*/) {}
    // The value of a subscribed path was corrected by its owner: a control shows the reason beside itself
    // and returns true; anything else shows nothing.
    virtual bool showCorrection(const std::string& /*reason*/) { return false; }

    // The path list holds each path once, in the order added.
    void addPath(const std::string& path);
    void addPaths(const std::vector<std::string>& newPaths);
    // Edits the list only; the path's handler is not touched.
    void removePath(const std::string& path);
    bool hasPath(const std::string& path) const;
    const std::vector<std::string>& getPaths() const { return paths; }

    // Registers every listed path with the path subscription, a node path with the value type its signal
    // properties give it; std::bad_weak_ptr when not shared-owned.
    void subscribe();
    // Leaves the handler of every listed path; the list itself stays.
    void unsubscribe();
    void setReadOnlyUI(bool readOnly);
    void setHiddenUI(bool hidden);
    // Beside every control of each listed path (see HTMLPathSubscription::showCorrectionUI).
    void showCorrectionUI(const std::string& reason);

    // Binds a local parameter to one more path without a callback.
    void subscribePath(const std::shared_ptr<LocalParameterBase>& parameter, const std::string& path);

    const std::string& getTypeName() const { return typeName; }
    bool isSubscribed() const { return subscribed; }
    // Kept by the handlers that list this object.
    void setSubscribed(bool value) { subscribed = value; }
    // Set by the table that lists this object: told when it ends.
    void tellDepartureTo(std::weak_ptr<SubscriberDepartures> table) { departures = std::move(table); }

protected:
    HTMLPathSubscription& pathSubscription() const;
    // The value type the signal properties give a node path; none for local and module paths.
    NodeDataType nodeDataTypeOf(const std::string& path) const;

    std::vector<std::string> paths;
    std::string typeName;
    bool subscribed = false;

private:
    std::weak_ptr<SubscriberDepartures> departures;
};

}  // namespace kelvor
