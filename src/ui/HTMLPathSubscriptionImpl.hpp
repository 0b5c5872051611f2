#pragma once

#include "model/HTMLPathSubscription.hpp"
#include "model/ModuleParameters.hpp"
#include "model/OptionalService.hpp"
#include "node/NodeTree.hpp"
#include "ui/SubscriptionHandlersNode.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace kelvor {

class DAQConnection;
class ModuleDirectory;
class SubscriptionHandlerBase;
class SubscriptionHandlerLocalThreadSync;
class SubscriberDepartures;

// The handler table of one session: one handler per subscribed path, in path order. Every write through
// the table marks its path, so that an update pass visits the handlers of the instrument nodes that the poll
// tree was filled with since the last pass, and the marked paths only: a pass costs what changed, not what
// the page holds. Used under the session lock, except notifyThreadSync, which takes threadSyncMutex, and
// the departures, which a subscriber raises on any thread.
class HTMLPathSubscriptionImpl final : public HTMLPathSubscription {
public:
    // The connection serves the instrument paths, the modules the "/module/" paths; tellUser reports refused
    // instrument writes and the corrections of module values that no control shows. Both outlive the table. Without a connection (a page without data server) no
    // instrument path gets a handler; without modules no "/module/" path does.
    explicit HTMLPathSubscriptionImpl(OptionalService<DAQConnection> daqConnection,
                                      UserMessageSink userMessages = {},
                                      OptionalService<ModuleDirectory> moduleDirectory = {});
    ~HTMLPathSubscriptionImpl() override;

    void subscribe(const std::string& path, const std::shared_ptr<SubscriberBase>& subscriber,
                   NodeDataType dataType) override;
    void unsubscribe(const std::string& path, SubscriberBase& subscriber) override;
    OptionalService<ModuleDirectory> moduleDirectory() const override { return modules; }
    void showUserMessage(const std::string& text) override {
        if (tellUser) {
            tellUser(text);
        }
    }

    void init(const std::string& path, const std::string& value) override;
    void init(const std::string& path, double value) override;
    void init(const std::string& path, int64_t value) override;
    void set(const std::string& path, const std::string& value) override;
    void set(const std::string& path, double value) override;
    void set(const std::string& path, int64_t value) override;
    void setNode(const std::string& path, const std::string& value, const std::string& format) override;
    void enter(const std::string& path, const std::string& value) override;
    void setIfChanged(const std::string& path, const std::string& value) override;
    void setIfChanged(const std::string& path, double value) override;
    void setIfChanged(const std::string& path, int64_t value) override;
    std::string getString(const std::string& path) override;
    double getDouble(const std::string& path) override;
    int64_t getInt(const std::string& path) override;

    void setAlwaysNotify(const std::string& path, bool alwaysNotify) override;
    void setReadOnlyUI(const std::string& path, bool readOnly) override;
    void setHiddenUI(const std::string& path, bool hidden) override;
    void showCorrectionUI(const std::string& path, const std::string& reason) override;
    bool hasCallbacks(const std::string& path) const override;
    bool isReported(const std::string& path) const override;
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
    // A write of the session's code that meets an entry of the page not yet told: dropped, and logged.
    bool keepsEntry(const std::string& path) const;
    void markChange(const std::string& path);
    // A subscription or unsubscription: the next two passes walk the whole table.
    void markStructureChange(const std::string& path);
    void takeThreadSyncMarks();
    // After a subscriber ended: drops it from the handlers, and marks those left without any, which their
    // visit removes.
    void markDepartedHandlers();
    void updateAll(DAQNodeTree& tree);
    // The given instrument node paths and the marked and fall-back paths, merged in path order.
    template <class NodePaths>
    void updateMarked(DAQNodeTree& tree, const NodePaths& nodePaths);
    std::shared_ptr<SubscriptionHandlerBase> nodeHandlerAt(HandlerTable::const_iterator entry) const;
    // Null for a path that no node handler follows. Called in path order within a pass.
    std::shared_ptr<SubscriptionHandlerBase> nodeHandlerAt(DAQNodeTree::PathSet::const_iterator path);
    // Keeps what the pass found without the remembered look-ups for the next pass.
    void rememberFilledLookups();
    // The node handler table changed: what was found before may be wrong now.
    void forgetFilledLookups();
    // Tells the handler's subscribers, or drops a handler without any.
    void visit(const std::shared_ptr<SubscriptionHandlerBase>& handler, DAQNodeTree& tree);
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

    // Marks the handlers of module values that changed since the last pass and tells the corrections the
    // modules made.
    void markChangedModuleValues();

    const OptionalService<DAQConnection> connection;
    UserMessageSink tellUser;
    const OptionalService<ModuleDirectory> modules;
    HandlerTable handlers;
    // The instrument node handlers again, looked up by the paths the poll tree was filled with.
    HandlerTable nodeHandlers;
    // A filled path and its node handler (null: none follows it).
    struct FilledLookup {
        std::string path;
        std::shared_ptr<SubscriptionHandlerBase> handler;
    };
    // What nodeHandlers gave for the paths filled since it last changed, in path order: the poll fills the
    // same paths pass after pass, and a cursor that walks along in step with the pass finds each with a
    // comparison or two instead of a look-up. Cleared by every change of nodeHandlers.
    std::vector<FilledLookup> filledLookups;
    // Where the pass stands in filledLookups.
    std::size_t filledCursor = 0;
    // The paths this pass found in nodeHandlers, in path order, for filledLookups after the pass.
    std::vector<FilledLookup> filledMisses;
    // Paths written, subscribed or unsubscribed since the pass that last visited them, and those whose
    // subscribers all ended.
    std::set<std::string, std::less<>> markedPaths;
    // Paths the page entered (enter, setNode) whose subscribers the update pass has not told yet.
    std::set<std::string, std::less<>> enteredPaths;
    // The paths the last pass visited for a mark, in path order: the next pass visits them once more, in
    // which a push-button falls back.
    std::vector<std::string> fallBackPaths;
    // Full walks still due after a subscription or unsubscription.
    int fullPassesDue = 0;
    // Raised by the subscribers it listed when they end, on any thread (an atomic flag, no lock).
    const std::shared_ptr<SubscriberDepartures> departures;
    uint64_t instrumentMark = 0;
    // The thread-sync handlers again, for notifyThreadSync from other threads: never the unlocked table.
    mutable std::mutex threadSyncMutex;
    // Guarded by threadSyncMutex.
    std::map<std::string, std::shared_ptr<SubscriptionHandlerLocalThreadSync>> threadSyncHandlers;
    // Guarded by threadSyncMutex: the handlers that other threads marked, for the next pass; room for all
    // of them is kept, so that a mark never allocates.
    std::vector<std::shared_ptr<SubscriptionHandlerLocalThreadSync>> threadSyncMarks;
};

}  // namespace kelvor
