/*
 * Routes reads, writes and subscriptions of one session's parameter paths to per-path handlers,
 * and tells the subscribers in update passes. subscribe and setNode create a missing handler
 * through createHandler, which picks a module, local or instrument-node handler by the path and
 * then by a type name. Writes go straight into the handler and leave the path in markedPaths; the
 * subscribers hear of them when update reaches visit. A value the page entered is held in
 * enteredPaths until that visit, and set and setIfChanged give way to it meanwhile. Callbacks may
 * change the tables in mid-pass, so the walks continue by key and hold a reference to the handler
 * being visited.
 */
#include "ui/HTMLPathSubscriptionImpl.hpp"

#include "base/Logging.hpp"
#include "client/QOAPIException.hpp"
#include "model/ModuleParameters.hpp"
#include "model/PathClass.hpp"
#include "model/SubscriberBase.hpp"
#include "model/SubscriberDepartures.hpp"
#include "ui/HandlerValueText.hpp"
#include "ui/SubscriptionHandlersLocal.hpp"
#include "ui/SubscriptionHandlersModule.hpp"

#include <algorithm>
#include <cmath>

namespace kelvor {

namespace {

// The text before the fourth "/"; empty when the path has fewer.
std::string modulePathOf(const std::string& path) {
    // With "/module/a/b/c" the four finds stop at 0, 7, 9 and 11, which gives "/module/a/b".
    // "/module/a/b" itself has three slashes and gives an empty string, which createModuleHandler
    // reports as illegal.
    std::size_t slash = 0;
    for (int count = 0; count < 4; ++count) {
        slash = path.find('/', count == 0 ? 0 : slash + 1);
        if (slash == std::string::npos) {
            return {};
        }
    }
    return path.substr(0, slash);
}

// A data type named by the subscription wins; with none the subscriber's own type name decides,
// which is how names outside this list, such as "threadSync", can reach createHandler.
std::string typeNameOf(NodeDataType dataType, const SubscriberBase& subscriber) {
    switch (dataType) {
        case NodeDataType::integer:
            return "int";
        case NodeDataType::floating:
            return "double";
        case NodeDataType::text:
            return "string";
        case NodeDataType::vector:
            return "vector";
        case NodeDataType::none:
            break;
    }
    return subscriber.getTypeName();
}

// The handler kind of a node that a page write of the format finds unfollowed; empty for a format that
// writes nothing.
std::string nodeTypeNameOf(const std::string& format) {
    // "bool" shares the integer handler, so "bool" and "int" both give "int". setNode takes the
    // empty result as a sign to do nothing.
    if (format == "double" || format == "string") {
        return format;
    }
    return format == "int" || format == "bool" ? "int" : std::string();
}

}  // namespace

HTMLPathSubscriptionImpl::HTMLPathSubscriptionImpl(OptionalService<DAQConnection> daqConnection,
                                                   UserMessageSink userMessages,
                                                   OptionalService<ModuleDirectory> moduleDirectory)
    : connection(daqConnection),
      tellUser(std::move(userMessages)),
      modules(moduleDirectory),
      departures(std::make_shared<SubscriberDepartures>()) {}

HTMLPathSubscriptionImpl::~HTMLPathSubscriptionImpl() = default;

// The first subscription fixes the handler's kind: a later one on the same path joins the existing
// handler, whatever data type it names. When no handler can be made, the subscriber is not added
// and nothing is thrown, but the mark and the two full passes stay due.
void HTMLPathSubscriptionImpl::subscribe(const std::string& path,
                                         const std::shared_ptr<SubscriberBase>& subscriber,
                                         NodeDataType dataType) {
    markStructureChange(path);
    const auto entry = handlers.find(path);
    const std::shared_ptr<SubscriptionHandlerBase> handler =
        entry != handlers.end() ? entry->second : createHandler(path, typeNameOf(dataType, *subscriber));
    if (handler) {
        handler->addSubscriber(subscriber);
        subscriber->tellDepartureTo(departures);
    }
}

// The handler goes at once with its last subscriber, unlike after a subscriber that simply ended,
// where the next pass removes it. The path's mark stays behind; a pass that meets it without a
// handler just steps over it.
void HTMLPathSubscriptionImpl::unsubscribe(const std::string& path, SubscriberBase& subscriber) {
    const auto entry = handlers.find(path);
    if (entry == handlers.end()) {
        return;
    }
    markStructureChange(path);
    entry->second->removeSubscriber(subscriber);
    if (!entry->second->hasSubscribers()) {
        eraseHandler(entry);
    }
}

// An existing handler is returned as it is, even when the type name asks for another kind. A null
// result is not stored, so a later call tries again, for instance once the module has been
// registered.
std::shared_ptr<SubscriptionHandlerBase> HTMLPathSubscriptionImpl::createHandler(
    const std::string& path, const std::string& typeName) {
    if (const auto entry = handlers.find(path); entry != handlers.end()) {
        return entry->second;
    }
    std::shared_ptr<SubscriptionHandlerBase> handler;
    if (isModulePath(path)) {
        handler = createModuleHandler(path, typeName);
    } else if (isLocalPath(path)) {
        handler = createLocalHandler(path, typeName);
    } else {
        handler = createNodeHandler(path, typeName);
    }
    if (handler) {
        handler->setFailureSink(tellUser);
        handlers.emplace(path, handler);
        if (!isModulePath(path) && !isLocalPath(path)) {
            // nodeHandlers must mirror the instrument part of handlers, since a pass looks up
            // filled paths there alone. The remembered look-ups may hold a null for this very
            // path, which would hide the new handler from the passes, so they are dropped.
            nodeHandlers.emplace(path, handler);
            forgetFilledLookups();
        }
    }
    return handler;
}

// The module has to be registered before its paths are subscribed; otherwise this logs an error
// and gives null. Type names other than "double", "int" and "bool" get the string handler.
std::shared_ptr<SubscriptionHandlerBase> HTMLPathSubscriptionImpl::createModuleHandler(
    const std::string& path, const std::string& typeName) {
    const std::string modulePath = modulePathOf(path);
    if (modulePath.empty()) {
        QO_LOG(logging::error) << "Illegal module path '" << path << "'.";
        return nullptr;
    }
    std::shared_ptr<ModuleParameters> module = modules ? modules->findModule(modulePath) : nullptr;
    if (!module) {
        QO_LOG(logging::error) << "Module with module path '" << modulePath << "' is not yet registered.";
        return nullptr;
    }
    if (typeName == "double") {
        return std::make_shared<SubscriptionHandlerModuleDouble>(path, std::move(module));
    }
    if (typeName == "int" || typeName == "bool") {
        return std::make_shared<SubscriptionHandlerModuleInt>(path, std::move(module));
    }
    return std::make_shared<SubscriptionHandlerModuleString>(path, std::move(module));
}

std::shared_ptr<SubscriptionHandlerBase> HTMLPathSubscriptionImpl::createLocalHandler(
    const std::string& path, const std::string& typeName) {
    if (typeName == "double") {
        return std::make_shared<SubscriptionHandlerLocalDouble>(path);
    }
    if (typeName == "int" || typeName == "bool") {
        return std::make_shared<SubscriptionHandlerLocalInt>(path);
    }
    if (typeName == "threadSync") {
        auto handler = std::make_shared<SubscriptionHandlerLocalThreadSync>(path);
        // The lock is needed because notifyThreadSync searches this map from other threads. Room
        // for the marks is made here, where a failed allocation can still be thrown, and not in
        // notifyThreadSync, which is noexcept.
        const std::lock_guard<std::mutex> lock(threadSyncMutex);
        threadSyncHandlers[path] = handler;
        threadSyncMarks.reserve(threadSyncHandlers.size());
        return handler;
    }
    return std::make_shared<SubscriptionHandlerLocalString>(path);
}

// Without a connection the result is null, which setNode turns into a warning. This is the one
// group of handlers with a kind of its own for "vector"; a module or local path gets the string
// handler for that name.
std::shared_ptr<SubscriptionHandlerBase> HTMLPathSubscriptionImpl::createNodeHandler(
    const std::string& path, const std::string& typeName) {
    if (!connection) {
        QO_LOG(logging::error) << "No data server connection for path '" << path << "'.";
        return nullptr;
    }
    if (typeName == "double") {
        return std::make_shared<SubscriptionHandlerNodeDouble>(path, *connection, tellUser);
    }
    if (typeName == "int" || typeName == "bool") {
        return std::make_shared<SubscriptionHandlerNodeInt>(path, *connection, tellUser);
    }
    if (typeName == "vector") {
        return std::make_shared<SubscriptionHandlerNodeVector>(path, *connection, tellUser);
    }
    return std::make_shared<SubscriptionHandlerNodeString>(path, *connection, tellUser);
}

// The caller's iterator supplies the key for the other tables, so the entry in handlers must be
// erased last. The lock covers just the thread-sync map. A handler still waiting in
// threadSyncMarks stays alive there until the next pass takes the marks.
void HTMLPathSubscriptionImpl::eraseHandler(HandlerTable::iterator entry) {
    enteredPaths.erase(entry->first);
    {
        const std::lock_guard<std::mutex> lock(threadSyncMutex);
        threadSyncHandlers.erase(entry->first);
    }
    // Remembered look-ups own their handlers, so a stale one would keep the erased handler alive
    // and have passes visit it again.
    if (nodeHandlers.erase(entry->first) != 0) {
        forgetFilledLookups();
    }
    handlers.erase(entry);
}

SubscriptionHandlerBase& HTMLPathSubscriptionImpl::handlerOf(const std::string& path) const {
    const auto entry = handlers.find(path);
    if (entry == handlers.end()) {
        BOOST_THROW_EXCEPTION(QOAPIException("Path '" + path + "' does not exist."));
    }
    return *entry->second;
}

// The look-up comes first, so that an unknown path throws before any mark is left.
SubscriptionHandlerBase& HTMLPathSubscriptionImpl::handlerToWrite(const std::string& path) {
    SubscriptionHandlerBase& handler = handlerOf(path);
    markChange(path);
    return handler;
}

// The entry counts as untold until visit takes the path out of enteredPaths. Until then set and
// setIfChanged drop their value, while init and enter do not ask here and write regardless.
bool HTMLPathSubscriptionImpl::keepsEntry(const std::string& path) const {
    if (!enteredPaths.contains(path)) {
        return false;
    }
    QO_LOG(logging::debug) << "Kept the page's entry of " << path << " over an older write of the session.";
    return true;
}

// Marks of one path collapse in the set, but the counter moves for each call: two writes of the
// same node leave one marked path and raise instrumentMark by 2. Local paths leave the counter
// alone.
void HTMLPathSubscriptionImpl::markChange(const std::string& path) {
    markedPaths.insert(path);
    if (!isLocalPath(path)) {
        ++instrumentMark;
    }
}

void HTMLPathSubscriptionImpl::markStructureChange(const std::string& path) {
    markChange(path);
    // Set, not added: five subscriptions before a pass still cost two full walks, and one made
    // between the two walks starts the count over.
    fullPassesDue = 2;
}

void HTMLPathSubscriptionImpl::init(const std::string& path, const std::string& value) {
    handlerToWrite(path).setString(value, true);
}
void HTMLPathSubscriptionImpl::init(const std::string& path, double value) {
    handlerToWrite(path).setDouble(value, true);
}
void HTMLPathSubscriptionImpl::init(const std::string& path, int64_t value) {
    handlerToWrite(path).setInt(value, true);
}
// The path is marked even when the page's entry makes this drop the value, and an unknown path
// throws in either case.
void HTMLPathSubscriptionImpl::set(const std::string& path, const std::string& value) {
    SubscriptionHandlerBase& handler = handlerToWrite(path);
    if (!keepsEntry(path)) {
        handler.setString(value, false);
    }
}
void HTMLPathSubscriptionImpl::set(const std::string& path, double value) {
    SubscriptionHandlerBase& handler = handlerToWrite(path);
    if (!keepsEntry(path)) {
        handler.setDouble(value, false);
    }
}
void HTMLPathSubscriptionImpl::set(const std::string& path, int64_t value) {
    SubscriptionHandlerBase& handler = handlerToWrite(path);
    if (!keepsEntry(path)) {
        handler.setInt(value, false);
    }
}

// The path is protected after the write, so an exception from setString leaves no entry behind
// that would block later writes by the session.
void HTMLPathSubscriptionImpl::enter(const std::string& path, const std::string& value) {
    SubscriptionHandlerBase& handler = handlerToWrite(path);
    handler.setString(value, false);
    enteredPaths.insert(path);
    handler.tellEntered();
}

// A format that writes nothing returns before the path is looked at, so it raises no error even
// for a local path. The type name matters just for a new handler; an existing one keeps its kind
// and gets the format along with the value. A handler created here has no subscriber, so the next
// pass, led to it by the mark, drops it again unless one has joined by then.
void HTMLPathSubscriptionImpl::setNode(const std::string& path, const std::string& value,
                                       const std::string& format) {
    const std::string typeName = nodeTypeNameOf(format);
    if (typeName.empty()) {
        return;
    }
    if (isModulePath(path) || isLocalPath(path)) {
        BOOST_THROW_EXCEPTION(QOAPIException("Path '" + path + "' is no instrument node."));
    }
    const auto handler =
        std::dynamic_pointer_cast<SubscriptionHandlerNodeBase>(createHandler(path, typeName));
    if (!handler) {
        QO_LOG(logging::warning) << "Could not set value on device path '" << path << "'.";
        return;
    }
    markChange(path);
    handler->setFromPage(value, format);
    enteredPaths.insert(path);
}

// Uses handlerOf instead of handlerToWrite, so that an equal value leaves no mark and costs the
// next pass nothing. The comparison comes before keepsEntry, which would otherwise log a kept
// entry where there was nothing to write.
void HTMLPathSubscriptionImpl::setIfChanged(const std::string& path, const std::string& value) {
    SubscriptionHandlerBase& handler = handlerOf(path);
    if (handler.getString() != value && !keepsEntry(path)) {
        markChange(path);
        handler.setString(value, false);
    }
}

// The tolerance is relative to the new value: for 1000 a difference up to 1e-9 counts as
// unchanged. For 0 the tolerance is 0 as well, so a stored 1e-300 is still replaced.
void HTMLPathSubscriptionImpl::setIfChanged(const std::string& path, double value) {
    SubscriptionHandlerBase& handler = handlerOf(path);
    // Any comparison with a NaN is false: a NaN on either side never writes.
    if (std::fabs(handler.getDouble() - value) > std::fabs(value) * 1e-12 && !keepsEntry(path)) {
        markChange(path);
        handler.setDouble(value, false);
    }
}

void HTMLPathSubscriptionImpl::setIfChanged(const std::string& path, int64_t value) {
    SubscriptionHandlerBase& handler = handlerOf(path);
    if (handler.getInt() != value && !keepsEntry(path)) {
        markChange(path);
        handler.setInt(value, false);
    }
}

// The three getters read the handler directly and leave no mark; like the writes, they throw for a
// path without a handler.
std::string HTMLPathSubscriptionImpl::getString(const std::string& path) {
    return handlerOf(path).getString();
}
double HTMLPathSubscriptionImpl::getDouble(const std::string& path) {
    return handlerOf(path).getDouble();
}
int64_t HTMLPathSubscriptionImpl::getInt(const std::string& path) {
    return handlerOf(path).getInt();
}

// An unknown path is passed over in silence here. The mark makes the next pass visit the handler
// even if its value stays the same.
void HTMLPathSubscriptionImpl::setAlwaysNotify(const std::string& path, bool alwaysNotify) {
    if (const auto entry = handlers.find(path); entry != handlers.end()) {
        markChange(path);
        entry->second->setAlwaysNotify(alwaysNotify);
    }
}

void HTMLPathSubscriptionImpl::setReadOnlyUI(const std::string& path, bool readOnly) {
    setUIFlag(path, "readOnlyUI", &SubscriptionHandlerBase::setReadOnlyUI, readOnly);
}

void HTMLPathSubscriptionImpl::setHiddenUI(const std::string& path, bool hidden) {
    setUIFlag(path, "hiddenUI", &SubscriptionHandlerBase::setHiddenUI, hidden);
}

// One body serves both flags; the member pointer selects the setter and flagName serves the
// warning alone. Unlike setAlwaysNotify, this does not mark the path.
void HTMLPathSubscriptionImpl::setUIFlag(const std::string& path, const char* flagName,
                                         void (SubscriptionHandlerBase::*apply)(bool), bool flag) {
    const auto entry = handlers.find(path);
    if (entry == handlers.end()) {
        QO_LOG(logging::warning) << "Path '" << path << "' for " << flagName << " not found.";
        return;
    }
    (entry->second.get()->*apply)(flag);
}

// A handler can exist without subscribers, for example after setNode on a path nobody follows;
// that counts as no callbacks.
bool HTMLPathSubscriptionImpl::hasCallbacks(const std::string& path) const {
    const auto entry = handlers.find(path);
    return entry != handlers.end() && entry->second->hasSubscribers();
}

bool HTMLPathSubscriptionImpl::isReported(const std::string& path) const {
    const auto entry = handlers.find(path);
    return entry != handlers.end() && entry->second->isReported();
}

// May run on any thread, so it touches nothing but the two members guarded by threadSyncMutex.
// markedPaths belongs to the session and is filled later by takeThreadSyncMarks.
void HTMLPathSubscriptionImpl::notifyThreadSync(const std::string& path) noexcept {
    const std::lock_guard<std::mutex> lock(threadSyncMutex);
    const auto entry = threadSyncHandlers.find(path);
    // A handler already marked is already due for a visit.
    if (entry != threadSyncHandlers.end() && entry->second->markIfUnmarked()) {
        threadSyncMarks.push_back(entry->second);
    }
}

void HTMLPathSubscriptionImpl::takeThreadSyncMarks() {
    const std::lock_guard<std::mutex> lock(threadSyncMutex);
    for (const auto& handler : threadSyncMarks) {
        markedPaths.insert(handler->getPath());
    }
    // clear keeps the vector's capacity, so the room reserved in createLocalHandler is still there
    // for the next marks.
    threadSyncMarks.clear();
}

// Runs at the start of a pass, so that values the modules changed are told in that same pass.
// Changed paths without a handler are skipped. The path buffer is emptied for each module, since
// it is reused across them.
void HTMLPathSubscriptionImpl::markChangedModuleValues() {
    if (!modules) {
        return;
    }
    std::vector<std::string> changedPaths;
    for (const std::shared_ptr<ModuleParameters>& module : modules->runningModules()) {
        changedPaths.clear();
        module->read(changedPaths);
        for (const std::string& changed : changedPaths) {
            if (const auto entry = handlers.find(changed); entry != handlers.end()) {
                entry->second->markSeen();
                markChange(changed);
            }
        }
        for (const ParameterCorrection& correction : module->takeCorrections()) {
            showCorrectionUI(correction.path, correction.reason);
        }
    }
}

// The handler gets the first chance to show the reason; if there is none, or it returns false, the
// text goes to the session's message sink, so the user hears of it once.
void HTMLPathSubscriptionImpl::showCorrectionUI(const std::string& path, const std::string& reason) {
    const auto entry = handlers.find(path);
    if (entry != handlers.end() && entry->second->showCorrection(reason)) {
        return;
    }
    showUserMessage(reason);
}

// Only instrument nodes change without a write through the table, and only those the poll brought data for:
// a pass visits their handlers and the marked paths, and once more the paths it visited for a mark, in
// which a push-button falls back. A pass after a subscription walks all, and so does the one after it.
void HTMLPathSubscriptionImpl::update(DAQNodeTree& tree) {
    // The three collecting steps come before the walk, because what they add to markedPaths is to
    // be visited in this pass. The filled paths are taken in full passes too, although updateAll
    // does not use them.
    markChangedModuleValues();
    takeThreadSyncMarks();
    markDepartedHandlers();
    const DAQNodeTree::PathSet filled = tree.takeFilledPaths();
    if (fullPassesDue > 0) {
        --fullPassesDue;
        // The marks are moved out before the walk, so that those set by callbacks during it
        // survive for the next pass. After one subscription the count goes 2, 1, 0: two passes
        // walk the whole table, and the third visits the filled, marked and fall-back paths.
        fallBackPaths.assign(markedPaths.begin(), markedPaths.end());
        markedPaths.clear();
        updateAll(tree);
    } else if (tree.keepsFilledPaths()) {
        // A pass that a callback's exception ended kept its misses: they are found again.
        filledCursor = 0;
        filledMisses.clear();
        updateMarked(tree, filled);
        // Merged after the walk, because filledCursor indexes filledLookups while it runs and an
        // insertion would shift the entries under it.
        rememberFilledLookups();
    } else {
        // A tree that does not say what it was filled with may have news for every node.
        updateMarked(tree, nodeHandlers);
    }
}

// The departures flag spares the scan of the whole table in passes where no subscriber ended.
// Empty handlers are just marked, since erasing them here would invalidate the running iteration.
void HTMLPathSubscriptionImpl::markDepartedHandlers() {
    if (!departures->take()) {
        return;
    }
    for (const auto& [path, handler] : handlers) {
        handler->purgeExpiredSubscribers();
        if (!handler->hasSubscribers()) {
            markedPaths.insert(path);
        }
    }
}

// Walked by key: a callback may subscribe or unsubscribe paths while the pass runs.
void HTMLPathSubscriptionImpl::updateAll(DAQNodeTree& tree) {
    auto entry = handlers.begin();
    while (entry != handlers.end()) {
        // Keeps the handler, and so its path, alive while its subscribers run.
        const std::shared_ptr<SubscriptionHandlerBase> handler = entry->second;
        visit(handler, tree);
        // Searched anew from the key, as a callback may have erased the entry just visited. A path
        // subscribed during the walk is still reached if it sorts after this one.
        entry = handlers.upper_bound(handler->getPath());
    }
}

// Counterpart for walks over nodeHandlers itself: the iterator already has the handler, so no
// look-up or cursor is needed.
std::shared_ptr<SubscriptionHandlerBase> HTMLPathSubscriptionImpl::nodeHandlerAt(
    HandlerTable::const_iterator entry) const {
    return entry->second;
}

// The cursor moves forward only, hence the need for path order. With "/a" and "/c" remembered and
// "/b" and "/c" filled, "/b" moves it past "/a" and is looked up as a miss, then "/c" is found
// where the cursor stands. The handler is returned by value, because a callback may clear
// filledLookups during the visit.
std::shared_ptr<SubscriptionHandlerBase> HTMLPathSubscriptionImpl::nodeHandlerAt(
    DAQNodeTree::PathSet::const_iterator path) {
    while (filledCursor < filledLookups.size() && filledLookups[filledCursor].path < *path) {
        ++filledCursor;
    }
    if (filledCursor < filledLookups.size() && filledLookups[filledCursor].path == *path) {
        return filledLookups[filledCursor].handler;
    }
    const auto entry = nodeHandlers.find(*path);
    std::shared_ptr<SubscriptionHandlerBase> handler = entry != nodeHandlers.end() ? entry->second : nullptr;
    // A null is remembered too, so that a filled path nobody follows is not searched for again in
    // each pass.
    filledMisses.push_back({*path, handler});
    return handler;
}

void HTMLPathSubscriptionImpl::rememberFilledLookups() {
    if (filledMisses.empty()) {
        return;
    }
    // Both in path order, and no path in both: a path the cursor met is no miss.
    const auto middle = static_cast<std::ptrdiff_t>(filledLookups.size());
    // The boundary is kept as an offset because appending may reallocate the vector. With "/a" and
    // "/d" remembered and "/b" missed, the merge gives "/a", "/b", "/d", the order the cursor
    // relies on.
    std::move(filledMisses.begin(), filledMisses.end(), std::back_inserter(filledLookups));
    filledMisses.clear();
    std::inplace_merge(filledLookups.begin(), filledLookups.begin() + middle, filledLookups.end(),
                       [](const FilledLookup& a, const FilledLookup& b) { return a.path < b.path; });
}

// May run in mid-pass, when a callback creates or erases a node handler. The cursor then restarts
// on an empty list, and the rest of the pass collects its paths as misses.
void HTMLPathSubscriptionImpl::forgetFilledLookups() {
    filledLookups.clear();
    filledMisses.clear();
    filledCursor = 0;
}

namespace {

// The two overloads let updateMarked read the path from either kind of container. The map type is
// spelled out because HandlerTable is private to the class.
const std::string& pathAt(std::map<std::string, std::shared_ptr<SubscriptionHandlerBase>>::const_iterator entry) {
    return entry->first;
}

const std::string& pathAt(DAQNodeTree::PathSet::const_iterator path) {
    return *path;
}

}  // namespace

// Walked by key as updateAll; a path marked while the pass runs is visited in this pass when it comes after
// the one being visited, else in the next. nodePaths: the instrument node paths to visit, a sorted
// container that the pass either does not change or walks by key.
template <class NodePaths>
void HTMLPathSubscriptionImpl::updateMarked(DAQNodeTree& tree, const NodePaths& nodePaths) {
    // The old fall-back paths are taken out, so that fallBackPaths can collect this pass's marks
    // for the next one. A path visited just as a fall-back is not collected again, which limits it
    // to one extra visit per mark.
    const std::vector<std::string> fallBack = std::exchange(fallBackPaths, {});
    auto fallBackNext = fallBack.begin();
    std::shared_ptr<SubscriptionHandlerBase> handler;
    // The marked path being visited, taken out of the set, so that a callback may mark it again.
    decltype(markedPaths)::node_type markedEntry;
    // Points to the path visited last, whose text must outlive the callbacks: it is owned by
    // markedEntry, by handler or by a container that keeps it.
    const std::string* position = nullptr;
    for (;;) {
        // Both positions are searched anew in each round, since a callback may have changed the
        // sets. The fall-back list is local and constant, so a plain iterator is enough for it.
        const auto node = position ? nodePaths.upper_bound(*position) : nodePaths.begin();
        const auto marked = position ? markedPaths.upper_bound(*position) : markedPaths.begin();
        while (position && fallBackNext != fallBack.end() && *fallBackNext <= *position) {
            ++fallBackNext;
        }
        const std::string* next = node != nodePaths.end() ? &pathAt(node) : nullptr;
        if (marked != markedPaths.end() && (!next || *marked < *next)) {
            next = &*marked;
        }
        if (fallBackNext != fallBack.end() && (!next || *fallBackNext < *next)) {
            next = &*fallBackNext;
        }
        if (!next) {
            break;
        }
        // The smallest path may stand in several lists, and these flags make it one visit. With
        // node "/b", marked "/a" and fall-backs "/b" and "/c", the order is "/a", "/b", "/c".
        const bool isNode = node != nodePaths.end() && pathAt(node) == *next;
        const bool isFallBack = fallBackNext != fallBack.end() && *fallBackNext == *next;
        const bool isMarked = marked != markedPaths.end() && *marked == *next;
        handler = isNode ? nodeHandlerAt(node) : nullptr;
        // Marked module and local paths are not in nodeHandlers and are found in the full table.
        if (!handler && (isMarked || isFallBack)) {
            const auto entry = handlers.find(*next);
            handler = entry != handlers.end() ? entry->second : nullptr;
        }
        if (isMarked) {
            // Extracting keeps the string in its node, so position stays valid. If a callback
            // marks the path again, it enters the set as a new element, which upper_bound passes
            // over and the next pass visits.
            markedEntry = markedPaths.extract(marked);
            fallBackPaths.push_back(markedEntry.value());
            position = &markedEntry.value();
        } else if (handler) {
            // Taken from the handler and not from the table's key, because visit may erase the
            // table entry while the local pointer keeps the handler alive.
            position = &handler->getPath();
        } else {
            // A filled path without handler, which the walk's own container keeps.
            position = isNode ? &pathAt(node) : &*fallBackNext;
        }
        if (handler) {
            visit(handler, tree);
        }
    }
}

// The path is a reference into the handler, so the caller must hold its own pointer to it:
// eraseHandler releases the table's. The entry is erased only if it still holds this same handler,
// so another one registered under the path stays.
void HTMLPathSubscriptionImpl::visit(const std::shared_ptr<SubscriptionHandlerBase>& handler, DAQNodeTree& tree) {
    const std::string& path = handler->getPath();
    // From here on the entry is told: the callbacks of this pass may put it right.
    enteredPaths.erase(path);
    if (handler->hasSubscribers()) {
        handler->update(tree, path);
    } else if (const auto entry = handlers.find(path); entry != handlers.end() && entry->second == handler) {
        eraseHandler(entry);
    }
}

}  // namespace kelvor
