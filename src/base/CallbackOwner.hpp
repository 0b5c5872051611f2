#pragma once

#include <functional>
#include <memory>
#include <string>

namespace kelvor {

// Base of every object that hands out callbacks. It must be owned by a shared pointer, so that a callback
// can hold it weakly and an owner that is gone is never called.
class CallbackOwner : public std::enable_shared_from_this<CallbackOwner> {
public:
    CallbackOwner() = default;
    CallbackOwner(const CallbackOwner&) = delete;
    CallbackOwner& operator=(const CallbackOwner&) = delete;
    virtual ~CallbackOwner() = default;
    virtual void init() {}
};

// A change callback bound to the object whose member it calls; the binding never keeps that object alive.
struct OwnedCallback {
    using Function = std::function<void(const std::string&)>;

    Function function;
    std::weak_ptr<CallbackOwner> owner;

    // Calls the function with the path while the owner is alive; without owner or function it does nothing.
    void call(const std::string& path) const;
};

}  // namespace kelvor
