#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kelvor {

class DAQNodeTree;
class SubscriberBase;
// Tells the user of a session that something they asked for did not happen.
using UserMessageSink = std::function<void(const std::string& message)>;

// The single owner of one subscribed path: caches its value, converts it, writes it where the path lives
// and tells the subscribers once per update pass when it changed or was written.
class SubscriptionHandlerBase {
public:
    explicit SubscriptionHandlerBase(std::string handlerPath) : path(std::move(handlerPath)) {}
    SubscriptionHandlerBase(const SubscriptionHandlerBase&) = delete;
    SubscriptionHandlerBase& operator=(const SubscriptionHandlerBase&) = delete;
    virtual ~SubscriptionHandlerBase() = default;

    virtual std::string getString() = 0;
    virtual double getDouble() = 0;
    virtual int64_t getInt() = 0;
    // initial: the write comes from HTMLPathSubscription::init.
    virtual void setInt(int64_t value, bool initial) = 0;
    virtual void setDouble(double value, bool initial) = 0;
    virtual void setString(const std::string& value, bool initial) = 0;
    // One step of the update pass; tells the subscribers with the given path when the kind's rules say so.
    virtual void update(DAQNodeTree& tree, const std::string& notifyPath) = 0;
    // One mark gives exactly one notification in the next update, however often it is set.
    virtual void markSeen() = 0;
    // Push-button paths: a value that differs from the initial one falls back to it and reports true.
    virtual bool hasChanged() { return false; }
    // Whether the value came from where the path lives (HTMLPathSubscription::isReported).
    virtual bool isReported() const { return true; }

    void addSubscriber(const std::shared_ptr<SubscriberBase>& subscriber);
    void removeSubscriber(SubscriberBase& subscriber);
    // Calls handleChange on every live subscriber in subscription order. A subscriber that throws is logged,
    // its reason goes to the user (a save that did not happen says why), and it is skipped, so one bad
    // value never stops the pass.
    void notifySubscribers(const std::string& notifyPath);
    void setFailureSink(UserMessageSink sink) { tellFailure = std::move(sink); }
    // Drops the subscribers that ended; the table calls it after one did, not in every update.
    void purgeExpiredSubscribers();
    bool hasSubscribers() const { return !subscribers.empty(); }

    // The page entered the path's value: every live subscriber hears of it before the pass tells the value.
    void tellEntered();
    void setReadOnlyUI(bool readOnly);
    void setHiddenUI(bool hidden);
    // Tells every live subscriber why the value was corrected; false when none showed it to the user.
    bool showCorrection(const std::string& reason);
    void setAlwaysNotify(bool value) { alwaysNotify = value; }
    const std::string& getPath() const { return path; }

protected:
    void reportFailure(const std::string& notifyPath, const std::string& logged, const std::string& told);

    const std::string path;
    std::vector<std::weak_ptr<SubscriberBase>> subscribers;
    bool readOnlyUI = false;
    bool hiddenUI = false;
    bool alwaysNotify = false;
    bool initialised = false;
    UserMessageSink tellFailure;
};

}  // namespace kelvor
