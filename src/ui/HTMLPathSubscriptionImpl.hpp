#pragma once

#include "model/HTMLPathSubscription.hpp"
#include "model/OptionalService.hpp"
#include "ui/SubscriptionHandlersNode.hpp"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace kelvor {

class DAQConnection;
class ModuleDirectory;
class SubscriptionHandlerBase;
class SubscriptionHandlerLocalThreadSync;

// The handler table of one session: one handler per subscribed path, in path order. Every write through
// the table moves a change mark, so that an update pass with nothing written walks only the handlers of
// instrument nodes, whose data comes with the poll tree. Used under the session lock, except
// notifyThreadSync, which takes threadSyncMutex.
class HTMLPathSubscriptionImpl final : public HTMLPathSubscription {
public:
    // The connection serves the instrument paths, the modules the "/module/" paths; tellUser reports refused
    // instrument writes. Both outlive the table. Without a connection (a page without data server) no
    // instrument path gets a handler; without modules no "/module/" path does.
    explicit HTMLPathSubscriptionImpl(OptionalService<DAQConnection> daqConnection,
                                      UserMessageSink userMessages = {},
                                      OptionalService<ModuleDirectory> moduleDirectory = {});

    void subscribe(const std::string& path, const std::shared_ptr<SubscriberBase>& subscriber,
                   NodeDataType dataType) override;
    void unsubscribe(const std::string& path, SubscriberBase& subscriber) override;
    OptionalService<ModuleDirectory> moduleDirectory() const override { return modules; }

    void init(const std::string& path, const std::string& value) override;
    void init(const std::string& path, double value) override;
    void init(const std::string& path, int64_t value) override;
    void set(const std::string& path, const std::string& value) override;
    void set(const std::string& path, double value) override;
    void set(const std::string& path, int64_t value) override;
    void setNode(const std::string& path, const std::string& value, const std::string& format) override;
    void setIfChanged(const std::string& path, const std::string& value) override;
    void setIfChanged(const std::string& path, double value) override;
    void setIfChanged(const std::string& path, int64_t value) override;
    std::string getString(const std::string& path) override;
    double getDouble(const std::string& path) override;
    int64_t getInt(const std::string& path) override;

    void setAlwaysNotify(const std::string& path, bool alwaysNotify) override;
    void setReadOnlyUI(const std::string& path, bool readOnly) override;
    void setHiddenUI(const std::string& path, bool hidden) override;
    bool hasCallbacks(const std::string& path) const override;
    void notifyThreadSync(const std::string& path) noexcept override;
    void update(DAQNodeTree& tree) override;
    // Moves with every subscription and write of an instrument node or a module path.
    uint64_t instrumentChangeMark() const { return instrumentMark; }

    // The handler of the path, created by the type name when there is none; null for a module path whose
    // module is unknown or malformed.
    std::shared_ptr<SubscriptionHandlerBase> createHandler(const std::string& path,
                                                           const std::string& typeName);

private:
    using HandlerTable = std::map<std::string, std::shared_ptr<SubscriptionHandlerBase>>;

    // "Path '<path>' does not exist." for a path without handler.
    SubscriptionHandlerBase& handlerOf(const std::string& path) const;
    // handlerOf for a write, which the next update pass must look at.
    SubscriptionHandlerBase& handlerToWrite(const std::string& path);
    void markChange(const std::string& path) noexcept;
    void updateHandlers(HandlerTable& table, DAQNodeTree& tree, bool eraseUnsubscribed);
    std::shared_ptr<SubscriptionHandlerBase> createModuleHandler(const std::string& path,
                                                                 const std::string& typeName);
    std::shared_ptr<SubscriptionHandlerBase> createLocalHandler(const std::string& path,
                                                                const std::string& typeName);
    std::shared_ptr<SubscriptionHandlerBase> createNodeHandler(const std::string& path,
                                                               const std::string& typeName);
    void eraseHandler(HandlerTable::iterator entry);
    // Applies a read-only or hidden flag to the path's handler; a warning for a path without one.
    void setUIFlag(const std::string& path, const char* flagName,
                   void (SubscriptionHandlerBase::*apply)(bool), bool flag);

    // Marks the handlers of module values that changed since the last pass.
    void markChangedModuleValues();

    const OptionalService<DAQConnection> connection;
    UserMessageSink tellUser;
    const OptionalService<ModuleDirectory> modules;
    HandlerTable handlers;
    // The instrument node handlers again: the walk of a pass after no write.
    HandlerTable nodeHandlers;
    // Moved by every write, subscription and thread-sync notification (this one from any thread).
    std::atomic<uint64_t> changeMark{1};
    uint64_t instrumentMark = 0;
    // The mark the last full pass saw.
    uint64_t walkedMark = 0;
    bool fallBackPassDue = false;
    // The thread-sync handlers again, for notifyThreadSync from other threads: never the unlocked table.
    mutable std::mutex threadSyncMutex;
    std::map<std::string, std::shared_ptr<SubscriptionHandlerLocalThreadSync>> threadSyncHandlers;
};

}  // namespace kelvor
