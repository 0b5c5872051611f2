#pragma once

#include "model/NodeDataType.hpp"
#include "model/OptionalService.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace kelvor {

class DAQNodeTree;
class ModuleDirectory;
class SubscriberBase;

// What the user is told when the instrument refuses a write of the page, on every road a write takes.
inline std::string refusedWriteMessage(const std::string& path, const std::string& operation,
                                       const std::string& reason) {
    return "The instrument refused the new value of " + path + " (" + operation + "): " + reason;
}

// The per-session table that binds node paths to the objects that use their values. The table itself
// lives in the user-interface layer (HTMLPathSubscriptionImpl); the session-local parameters reach it
// through this interface. Every operation runs under the session's lock, except notifyThreadSync.
class HTMLPathSubscription {
public:
    virtual ~HTMLPathSubscription() = default;

    // Adds the subscriber to the path's handler; the first subscription of a path decides the handler's kind.
    virtual void subscribe(const std::string& path, const std::shared_ptr<SubscriberBase>& subscriber,
                           NodeDataType dataType) = 0;
    // Leaves the path's handler and drops the handler when it has no subscriber left.
    virtual void unsubscribe(const std::string& path, SubscriberBase& subscriber) = 0;

    // Initial values take effect only on a path that has none yet; they still notify.
    virtual void init(const std::string& path, const std::string& value) = 0;
    virtual void init(const std::string& path, double value) = 0;
    virtual void init(const std::string& path, int64_t value) = 0;
    virtual void set(const std::string& path, const std::string& value) = 0;
    virtual void set(const std::string& path, double value) = 0;
    virtual void set(const std::string& path, int64_t value) = 0;
    // A browser's write of an instrument node, sent in the format of its control ("double", "int", "bool",
    // "string"; any other sends nothing) whatever kind the node's handler keeps. A node that nothing
    // follows gets a handler for the write, dropped with the next update pass. A text that does not read
    // in the format, or a write the instrument refuses, leaves the handler's value, which its subscribers
    // show again; a refusal is told to the user.
    virtual void setNode(const std::string& path, const std::string& value, const std::string& format) = 0;
    // A browser's entry of a session or module path: written as set writes, and held until the update pass
    // that tells the path's subscribers. A write of the session's own code to the path before that pass is
    // dropped: it comes from what the session knew before the entry (an instrument's late answer, another
    // entry of the same batch), and the user's value is the newer one.
    virtual void enter(const std::string& path, const std::string& value) { set(path, value); }
    virtual void setIfChanged(const std::string& path, const std::string& value) = 0;
    virtual void setIfChanged(const std::string& path, double value) = 0;
    virtual void setIfChanged(const std::string& path, int64_t value) = 0;
    virtual std::string getString(const std::string& path) = 0;
    virtual double getDouble(const std::string& path) = 0;
    virtual int64_t getInt(const std::string& path) = 0;

    virtual void setAlwaysNotify(const std::string& path, bool alwaysNotify) = 0;
    virtual void setReadOnlyUI(const std::string& path, bool readOnly) = 0;
    virtual void setHiddenUI(const std::string& path, bool hidden) = 0;
    // The path's value was put right by its owner: the controls that show it show the reason beside them;
    // a value no control shows is told to the user.
    virtual void showCorrectionUI(const std::string& /*path*/, const std::string& reason) {
        showUserMessage(reason);
    }
    virtual bool hasCallbacks(const std::string& path) const = 0;
    // Whether the instrument reported the value of the node (a session or module path always holds one):
    // until then a node's value is what the session started it with.
    virtual bool isReported(const std::string& /*path*/) const { return true; }

    // Marks a thread-sync path from any thread; its subscribers are told in the next update pass.
    // Unknown paths are ignored.
    virtual void notifyThreadSync(const std::string& path) noexcept = 0;

    // The update pass of one browser update request: refreshes values, tells subscribers.
    virtual void update(DAQNodeTree& tree) = 0;

    // The session's modules, through which figures make theirs; absent in a session without modules.
    virtual OptionalService<ModuleDirectory> moduleDirectory() const { return {}; }
    // Tells the user of the session why an action of the page did nothing, in the page's message line;
    // a table without a user (a test's) drops the text.
    virtual void showUserMessage(const std::string& /*text*/) {}
};

}  // namespace kelvor
