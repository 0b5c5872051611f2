#pragma once

#include "model/HTMLPathSubscription.hpp"
#include "model/SubscriberBase.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelvor {

// A session-local value bound to "/local/" paths. Writes only mark the paths; the change comes back
// through handleChange in the next update pass, which stores it and calls the callback unless muted. An
// entry of the page unmutes.
class LocalParameterBase : public SubscriberBase {
public:
    LocalParameterBase(const PageServices& pageServices, std::string valueTypeName, bool startMuted)
        : SubscriberBase(pageServices, std::move(valueTypeName)), mute(startMuted) {}

    void setCallback(const OwnedCallback& newCallback) { callback = newCallback; }
    bool isMuted() const { return mute; }
    // A user's entry is never silenced: the mute only keeps a value the page never chose from the callback.
    void enteredByPage() override {
        mute = false;
        entry = true;
    }
    // In the callback: the change told is the page's entry, not a write of the session.
    bool isEntry() const { return entry; }

protected:
    void callBack(const std::string& path) const;

    OwnedCallback callback;
    // Set only at construction: keeps the callback silent until code first writes the parameter or the page
    // enters its value.
    bool mute;
    // From an entry of the page until the pass told it.
    bool entry = false;
};

// True when replacing a by x counts as a change: NaN or infinity on one side only, a sign change (-0.0 is
// not negative), or a difference beyond 1e-12 relative to x.
bool doubleChanged(double a, double x);

namespace detail {

// How a kind's value is written to a path: bool as the integer 1 or 0, the others as they are.
inline int64_t pathValue(bool value) {
    return value ? 1 : 0;
}
inline int64_t pathValue(int64_t value) {
    return value;
}
inline double pathValue(double value) {
    return value;
}
inline const std::string& pathValue(const std::string& value) {
    return value;
}

// How the kind reads a path back.
inline void readPathValue(HTMLPathSubscription& subscription, const std::string& path, bool& value) {
    value = subscription.getInt(path) != 0;
}
inline void readPathValue(HTMLPathSubscription& subscription, const std::string& path, int64_t& value) {
    value = subscription.getInt(path);
}
inline void readPathValue(HTMLPathSubscription& subscription, const std::string& path, double& value) {
    value = subscription.getDouble(path);
}
inline void readPathValue(HTMLPathSubscription& subscription, const std::string& path, std::string& value) {
    value = subscription.getString(path);
}

// Doubles with the tolerance rule, everything else exactly.
template <class Value>
bool valueChanged(const Value& a, const Value& x) {
    return a != x;
}
inline bool valueChanged(double a, double x) {
    return doubleChanged(a, x);
}

}  // namespace detail

// A kind that holds a value of type Value.
template <class Value>
class LocalParameterValue : public LocalParameterBase {
public:
    using ValueType = Value;

    const Value& get() const { return value; }

    // The value of the parameter's first path now: what the page wrote, also before the pass that tells
    // the parameter. The pass tells the written paths in path order, so an Add button's callback
    // ("signaladd") reads the signal chosen in the same batch ("signaltoadd") here.
    Value current() const {
        Value now = value;
        if (!paths.empty()) {
            detail::readPathValue(pathSubscription(), paths.front(), now);
        }
        return now;
    }

    // Stores the value and writes it to every path in list order. On an unknown path the value is already
    // stored and the paths before it are written.
    void set(const Value& newValue) {
        mute = false;
        value = newValue;
        for (const std::string& path : paths) {
            pathSubscription().set(path, detail::pathValue(value));
        }
    }

    // Unmutes in every case; writes only a changed value.
    bool setIfChanged(const Value& newValue) {
        mute = false;
        if (!detail::valueChanged(value, newValue)) {
            return false;
        }
        set(newValue);
        return true;
    }

    void handleChange(const std::string& path) override {
        detail::readPathValue(pathSubscription(), path, value);
        callBack(path);
        entry = false;
    }

    // Gives the path this parameter's value unless the path already has one.
    void initPath(const std::string& path) { pathSubscription().init(path, detail::pathValue(value)); }

protected:
    LocalParameterValue(const PageServices& pageServices, std::string valueTypeName, Value initial,
                        bool startMuted)
        : LocalParameterBase(pageServices, std::move(valueTypeName), startMuted), value(std::move(initial)) {}

    Value value;
};

class LocalParameterBool : public LocalParameterValue<bool> {
public:
    explicit LocalParameterBool(const PageServices& pageServices, bool initial = false,
                                bool startMuted = false)
        : LocalParameterValue(pageServices, "bool", initial, startMuted) {}
};

class LocalParameterInt : public LocalParameterValue<int64_t> {
public:
    explicit LocalParameterInt(const PageServices& pageServices, int64_t initial = 0, bool startMuted = false)
        : LocalParameterValue(pageServices, "int", initial, startMuted) {}
};

class LocalParameterDouble : public LocalParameterValue<double> {
public:
    explicit LocalParameterDouble(const PageServices& pageServices, double initial = 0.0,
                                  bool startMuted = false)
        : LocalParameterValue(pageServices, "double", initial, startMuted) {}
};

class LocalParameterString : public LocalParameterValue<std::string> {
public:
    LocalParameterString(const PageServices& pageServices, std::string initial, bool startMuted = false)
        : LocalParameterValue(pageServices, "string", std::move(initial), startMuted) {}
};

// The text form of a vector path; bound without an initial value.
class LocalParameterVectorString : public LocalParameterValue<std::string> {
public:
    LocalParameterVectorString(const PageServices& pageServices, std::string initial, bool startMuted = false)
        : LocalParameterValue(pageServices, "vector", std::move(initial), startMuted) {}
};

// Hands work from other threads to the session: notify marks the paths from any thread, and the callback
// runs in the next update pass under the session's lock. Several notifies before that pass give one call.
class LocalParameterThreadSync : public LocalParameterBase {
public:
    explicit LocalParameterThreadSync(const PageServices& pageServices)
        : LocalParameterBase(pageServices, "threadSync", false) {}

    // Safe from any thread; never throws. The paths must be bound before other threads call it.
    void notify() const noexcept;
    void handleChange(const std::string& path) override { callBack(path); }
};

// Only forwards the changes of its paths to its callback.
class LocalCallbackProxy : public LocalParameterBase {
public:
    explicit LocalCallbackProxy(const PageServices& pageServices)
        : LocalParameterBase(pageServices, "none", false) {}

    void handleChange(const std::string& path) override { callBack(path); }

    // Starts or stops following the path; the proxy is subscribed to its paths afterwards.
    void follow(const std::string& path, bool on) {
        if (hasPath(path) == on) {
            return;
        }
        unsubscribe();
        if (on) {
            addPath(path);
        } else {
            removePath(path);
        }
        subscribe();
    }
};

namespace detail {

template <class Owner>
OwnedCallback bindMember(CallbackRegistrator& registrator, void (Owner::*member)(const std::string&)) {
    // The registering object is always the owner of its callbacks.
    Owner* owner = dynamic_cast<Owner*>(&registrator);
    OwnedCallback callback;
    if (member != nullptr && owner != nullptr) {
        callback.function = [owner, member](const std::string& path) { (owner->*member)(path); };
    }
    callback.owner = registrator.shared_from_this();
    return callback;
}

}  // namespace detail

template <class Owner, class Parameter>
void CallbackRegistrator::addLocalParameter(const std::shared_ptr<Parameter>& parameter,
                                            const std::string& path,
                                            void (Owner::*member)(const std::string&)) {
    registerLocalParameter(parameter, path, detail::bindMember(*this, member));
}

template <class Parameter>
void CallbackRegistrator::addLocalParameter(const std::shared_ptr<Parameter>& parameter,
                                            const std::string& path) {
    registerLocalParameter(parameter, path, OwnedCallback{});
}

template <class Owner, class Parameter, class Value>
void CallbackRegistrator::createLocalParameter(std::shared_ptr<Parameter>& slot, const std::string& path,
                                               const Value& initial,
                                               void (Owner::*member)(const std::string&)) {
    slot = std::make_shared<Parameter>(page(), typename Parameter::ValueType(initial), false);
    addLocalParameter(slot, path, member);
}

template <class Parameter, class Value>
void CallbackRegistrator::createLocalParameter(std::shared_ptr<Parameter>& slot, const std::string& path,
                                               const Value& initial) {
    slot = std::make_shared<Parameter>(page(), typename Parameter::ValueType(initial), false);
    addLocalParameter(slot, path);
}

template <class Owner, class Parameter, class Value>
void CallbackRegistrator::appendLocalParameter(std::vector<std::shared_ptr<Parameter>>& list,
                                               const std::string& path, const Value& initial,
                                               void (Owner::*member)(const std::string&)) {
    list.push_back(std::make_shared<Parameter>(page(), typename Parameter::ValueType(initial), false));
    addLocalParameter(list.back(), path, member);
}

template <class Parameter, class Value>
void CallbackRegistrator::appendLocalParameter(std::vector<std::shared_ptr<Parameter>>& list,
                                               const std::string& path, const Value& initial) {
    list.push_back(std::make_shared<Parameter>(page(), typename Parameter::ValueType(initial), false));
    addLocalParameter(list.back(), path);
}

}  // namespace kelvor
