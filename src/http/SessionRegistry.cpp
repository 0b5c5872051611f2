/*
 * Keeps the table of live sessions, from their creation to their last status message. open adds an
 * entry, which the sweep passes over until mark_started; the sweep stops an expired session and,
 * on a later pass, removes it once it reports itself finished. Removed sessions are retired on
 * their lane, while terminate_all retires them on the calling thread. Failures from component
 * threads wait in exception sinks until one of these methods collects them. One shared mutex
 * guards the maps, the queues of ended ids and the counter, and it is not recursive, so helpers
 * that run under it must not lock again.
 */
#include "http/SessionRegistry.hpp"
#include "http/SessionTexts.hpp"

#include <boost/asio/post.hpp>
#include <boost/exception/diagnostic_information.hpp>

#include <algorithm>
#include <new>
#include <vector>

#include "base/Exception.hpp"
#include "base/HeapMemory.hpp"
#include "base/Logging.hpp"
#include "base/RandomToken.hpp"
#include "dialog/AsyncMulticastDiscovery.hpp"
#include "dialog/DirMonitor.hpp"
#include "dialog/DiscoveryLimits.hpp"
#include "session/HTTPSession.hpp"
#include "session/HTTPSessionStatus.hpp"
#include "session/SessionDialogSetup.hpp"

namespace kelvor::http::server {
namespace {

// Interface mask of every kind of network adapter, and the ports the discovery asks on.
constexpr std::uint32_t discovery_interfaces = 15;
const std::vector<std::uint16_t> discovery_ports = {DiscoveryLimits::discoveryPort};

// The report of an exception a component thread left behind.
std::string failure_report(const boost::exception_ptr& failure) {
    // Rethrowing recovers the type: a QOException has its own message text, anything else gets
    // Boost's diagnostic text.
    try {
        boost::rethrow_exception(failure);
    } catch (const QOException& error) {
        return getExceptionMessage(error);
    } catch (...) {
        return boost::current_exception_diagnostic_information();
    }
}

void log_failure_banner(const boost::exception_ptr& failure) {
    QO_LOG(logging::error) << "**********************************************";
    QO_LOG(logging::error) << "Error: " << boost::diagnostic_information(failure);
    QO_LOG(logging::error) << "**********************************************";
}

}  // namespace

// The discovery is built on discovery_sink_, which is declared before it and so is constructed
// earlier and destroyed later. Keep that order of the members.
session_registry::session_registry(const WebServerProperties& properties, const session_limits& limits,
                                   session_executor& executor)
    : settings_(properties),
      limits_(limits),
      executor_(executor),
      discovery_(
          std::make_unique<AsyncMulticastDiscovery>(discovery_sink_, discovery_interfaces, discovery_ports)),
      dir_monitor_(startDirMonitor()) {
    // The object exists even with the setting off, because open passes its pointer to each session
    // and terminate_all queries it; only the start depends on the setting.
    if (settings_.discovery) {
        discovery_->start();
    }
}

// Defined here, where AsyncMulticastDiscovery is a complete type, as the unique_ptr needs for
// deleting it; the header only declares the class.
session_registry::~session_registry() = default;

std::variant<session_slot, std::string> session_registry::open(const std::string& client,
                                                               Clock::time_point now) {
    // Held exclusively from the counting to the insertion, so that two clients opening at once
    // cannot both take the last slot.
    std::unique_lock lock(mutex_);
    // A refused open uses up a number too, so an id is not handed out twice.
    const std::string id = std::to_string(session_counter_++);
    // With a limit of 64, the 65th session is refused. Finished sessions count until a sweep has
    // removed them.
    if (sessions_.size() >= limits_.max_sessions) {
        return "Too many browser sessions (" + std::to_string(sessions_.size()) +
               "); close a tab or wait for an idle session to time out.";
    }
    const auto from_client = std::count_if(sessions_.begin(), sessions_.end(),
                                           [&](const auto& named) { return named.second.client == client; });
    if (static_cast<std::size_t>(from_client) >= limits_.max_sessions_per_client) {
        return "Too many browser sessions from this client (" + std::to_string(from_client) +
               "); close a tab or wait for an idle session to time out.";
    }
    // The record lives outside the entry because it has to outlast the session: a later tab may
    // ask for its messages.
    statuses_[id] = std::make_shared<HTTPSessionStatus>(id);
    entry created{{id, std::make_shared<HTTPSession>(&settings_, id, discovery_.get(), dir_monitor_),
                   executor_.make_lane()},
                  client,
                  now,
                  false,
                  false};
    // Gives the idle time-out its starting point before the first request arrives.
    created.slot.session->setLastAccess(nanosecondsSinceEpoch(now));
    // The map receives a copy, so the slot moved out below still shares its session and lane with
    // the entry.
    sessions_.emplace(id, created);
    QO_LOG(logging::status) << "Creating new session with id '" << id
                            << "', active sessions: " << sessions_.size();
    return std::move(created.slot);
}

std::optional<session_slot> session_registry::find(std::string_view id, std::string_view token) const {
    std::shared_lock lock(mutex_);
    const auto found = sessions_.find(id);
    if (found == sessions_.end() || !sameSecret(found->second.slot.session->getToken(), token)) {
        return std::nullopt;
    }
    // The copy shares ownership, so the session stays alive for the caller even if a sweep erases
    // the entry meanwhile.
    return found->second.slot;
}

std::shared_ptr<HTTPSession> session_registry::find_session(const std::string& id) const {
    std::shared_lock lock(mutex_);
    const auto found = sessions_.find(id);
    return found == sessions_.end() ? nullptr : found->second.slot.session;
}

void session_registry::mark_started(const std::string& id) {
    std::unique_lock lock(mutex_);
    const auto found = sessions_.find(id);
    if (found != sessions_.end()) {
        found->second.started = true;
    }
}

void session_registry::mark_polled(const std::string& id) {
    {
        // Every message marks its session; only the first needs the exclusive lock.
        std::shared_lock lock(mutex_);
        const auto found = sessions_.find(id);
        if (found == sessions_.end() || found->second.polled) {
            return;
        }
    }
    std::unique_lock lock(mutex_);
    // Looked up afresh: between the two locks a sweep may have erased the entry, which would leave
    // the earlier iterator dangling.
    const auto found = sessions_.find(id);
    if (found != sessions_.end()) {
        found->second.polled = true;
    }
}

void session_registry::add_message(const std::string& id, std::int32_t kind, const std::string& text) {
    std::unique_lock lock(mutex_);
    add_message_locked(id, kind, text);
}

// The caller must hold mutex_ exclusively. The sweep already does and would deadlock by going
// through add_message. A message for an id whose record has been dropped is discarded.
void session_registry::add_message_locked(const std::string& id, std::int32_t kind, const std::string& text) {
    const auto status = statuses_.find(id);
    if (status != statuses_.end()) {
        status->second->addMessage(kind, text);
    }
}

std::string session_registry::take_status_command(const std::string& id, const std::string& path) {
    std::unique_lock lock(mutex_);
    const auto status = statuses_.find(id);
    if (status == statuses_.end()) {
        return {};
    }
    status->second->parse(path);
    const auto [counts, previous] = status->second->previousSession();
    const auto earlier = statuses_.find(previous);
    // The earlier record may be gone although the id was valid, since keep_status_of_finished
    // drops the oldest ones.
    if (!counts || previous.empty() || earlier == statuses_.end()) {
        return {};
    }
    return earlier->second->previousSessionMessages();
}

void session_registry::rethrow_pending(const session_slot& slot, const std::string& status_text) {
    // A discovery failure is logged and goes no further; only a failure from the session's own
    // sink is thrown below.
    report_discovery_failure();
    // QOException and bad_alloc both leave as DORUZOSessionException, while anything else passes
    // on unchanged. A throw from one handler is not caught by the catch (...) beside it, so a
    // failure is not reported twice.
    try {
        slot.session->exceptionSink().rethrowPending();
    } catch (const QOException& error) {
        const std::string report = getExceptionMessage(error);
        QO_LOG(logging::error) << "Exception in one of the session threads, will terminate the session.\n"
                               << report;
        add_message(slot.id, HTTPSessionStatus::error, status_text + report);
        BOOST_THROW_EXCEPTION(DORUZOSessionException(error));
    } catch (const std::bad_alloc&) {
        QO_LOG(logging::error) << "Memory allocation error in session (" << slot.id << ")";
        BOOST_THROW_EXCEPTION(DORUZOSessionException(memory_error_text));
    } catch (...) {
        const char* text = "Unknown exception in one of the session threads, will terminate the process.";
        QO_LOG(logging::error) << text;
        add_message(slot.id, HTTPSessionStatus::error, text);
        throw;
    }
}

void session_registry::report_discovery_failure() {
    boost::exception_ptr failure;
    if (discovery_sink_.take(failure)) {
        QO_LOG(logging::error) << "Discovery failed: " << failure_report(failure);
    }
}

// Call with mutex_ held, shared or exclusive. The counter is 1 after the first open; a second
// open, even a refused one, ends the exemption for good.
bool session_registry::expired(const entry& e, Clock::time_point now) const {
    // The only session there ever was keeps running however long it idles.
    if (session_counter_ <= 1) {
        return false;
    }
    // Measured from the creation, not the last access: with the default grace of 30 s, other
    // requests do not keep alive a page that never polls.
    if (!e.polled && now > e.created + limits_.never_polled_grace) {
        return true;
    }
    const Clock::time_point last_access{std::chrono::nanoseconds(e.slot.session->getLastAccess())};
    // With the default 180 s, a last access at 100 s expires after 280 s, not at exactly 280 s.
    return now > last_access + limits_.idle_timeout;
}

// Needs mutex_ held, like expired. A session still being started is not due, even if it already
// reports itself finished.
bool session_registry::due(const entry& e, Clock::time_point now) const {
    return e.started && (e.slot.session->isFinished() || expired(e, now));
}

bool session_registry::any_due(Clock::time_point now) const {
    std::shared_lock lock(mutex_);
    return std::any_of(sessions_.begin(), sessions_.end(),
                       [&](const auto& named) { return due(named.second, now); });
}

void session_registry::sweep(Clock::time_point now) {
    report_discovery_failure();
    // Looks first under the shared lock, so the usual sweep does not hold up other readers. The
    // answer may be outdated once that lock is released, so the loop below tests each entry again.
    if (!any_due(now)) {
        return;
    }
    std::vector<session_slot> finished;
    {
        std::unique_lock lock(mutex_);
        // The iterator is advanced by hand, because erase invalidates it and returns the next one.
        for (auto named = sessions_.begin(); named != sessions_.end();) {
            const entry& e = named->second;
            if (!e.started) {
                ++named;
                continue;
            }
            if (e.slot.session->isFinished()) {
                if (e.slot.session->closedByPage()) {
                    // Remembered so that unknown_session_level can log the late polls of an
                    // unloaded page as debug. One id goes in at a time, so dropping one is enough
                    // to keep the limit.
                    closed_by_page_.push_back(named->first);
                    if (closed_by_page_.size() > limits_.kept_finished_statuses) {
                        closed_by_page_.pop_front();
                    }
                }
                // The slot and the id must be used before the erase, since both e and named refer
                // into the map.
                finished.push_back(e.slot);
                keep_status_of_finished(named->first);
                named = sessions_.erase(named);
                continue;
            }
            if (expired(e, now)) {
                QO_LOG(logging::status) << "Stopping HTTP session with id " << named->first;
                add_message_locked(named->first, HTTPSessionStatus::message,
                                   "HTTP session stopped due to timeout");
                // The entry stays in the map for now; a later sweep removes it when isFinished()
                // has become true.
                e.slot.session->stop();
            }
            ++named;
        }
    }
    // Posted after the lock is released, and to the session's own lane, so that retire runs behind
    // the calls already queued there. The handler uses this, so the registry must outlive the
    // queued handlers.
    for (session_slot& slot : finished) {
        // Copied first, because the same call moves slot into the handler and could leave
        // slot.lane emptied before post uses it.
        auto lane = slot.lane;
        boost::asio::post(lane, [this, slot = std::move(slot)]() mutable {
            retire(slot);
            // Usually the last owner: what the session freed goes back to the system, not to its arenas.
            slot.session.reset();
            heap::releaseFreedMemory();
        });
    }
}

logging::severity_level session_registry::unknown_session_level(std::string_view id) const {
    std::shared_lock lock(mutex_);
    const bool closed = std::find(closed_by_page_.begin(), closed_by_page_.end(), id) != closed_by_page_.end();
    // An id that was never given out and one already pushed off the list look the same here; both
    // are logged as errors.
    return closed ? logging::debug : logging::error;
}

// Needs mutex_ held exclusively. Statuses go in the order their sessions ended: with a limit of 3,
// the end of a fourth session drops the record of the first. Records of live sessions are not in
// this queue and stay.
void session_registry::keep_status_of_finished(const std::string& id) {
    finished_statuses_.push_back(id);
    while (finished_statuses_.size() > limits_.kept_finished_statuses) {
        statuses_.erase(finished_statuses_.front());
        finished_statuses_.pop_front();
    }
}

// A finished session's last words: its pending failure and its settings. Runs on its lane.
void session_registry::retire(const session_slot& slot) {
    // Call this without holding mutex_, because add_message takes it.
    boost::exception_ptr failure;
    if (slot.session->exceptionSink().take(failure)) {
        const std::string report = failure_report(failure);
        QO_LOG(logging::error) << "Exception in one of the session threads, will terminate the session.\n"
                               << report;
        add_message(slot.id, HTTPSessionStatus::error,
                    "Exception in one of the session threads, will terminate the session.\n" + report);
    }
    // No exception from the saving may escape: on a lane no caller waits to catch it, and in
    // terminate_all it would keep the remaining sessions from being retired.
    try {
        slot.session->autoSaveSettings();
    } catch (const QOException& error) {
        const std::string text =
            "QOException during session deletion, presumably unhandled exception from one of the session "
            "threads\n" +
            getExceptionMessage(error);
        QO_LOG(logging::error) << text;
        add_message(slot.id, HTTPSessionStatus::error, text);
    } catch (...) {
        QO_LOG(logging::error) << "Unknown exception during session deletion";
        add_message(slot.id, HTTPSessionStatus::error, "Unknown exception during session deletion");
    }
    QO_LOG(logging::status) << "Deleting HTTP session with id " << slot.id;
    add_message(slot.id, HTTPSessionStatus::message, "HTTP session disconected by the client");
}

// Can be called repeatedly until it returns true: each call asks the remaining sessions to stop
// again and returns without waiting for them to finish.
bool session_registry::terminate_all() {
    if (settings_.discovery) {
        QO_LOG(logging::debug) << "HTTPSessionImpl: Stopping discovery...";
        discovery_->stop();
        QO_LOG(logging::debug) << "HTTPSessionImpl: Stopping discovery successful.";
    }
    std::vector<session_slot> ended;
    bool clearing = false;
    {
        std::unique_lock lock(mutex_);
        QO_LOG(logging::debug) << "Calling terminate on session";
        boost::exception_ptr failure;
        if (discovery_sink_.take(failure)) {
            log_failure_banner(failure);
        }
        bool all_finished = true;
        for (const auto& [id, e] : sessions_) {
            if (e.slot.session->exceptionSink().take(failure)) {
                log_failure_banner(failure);
            }
            e.slot.session->stop();
            // The && may skip isFinished() after the first unfinished session, but stop() stands
            // on its own line and so reaches each one.
            all_finished = all_finished && e.slot.session->isFinished();
        }
        if (!all_finished) {
            // The entries are left in place, so the next call finds the same sessions and checks
            // them again.
            return false;
        }
        // Said once: the stop may wait for the discovery a while after the sessions have gone.
        clearing = !cleared_ || !sessions_.empty();
        // The first complete pass gets here even without sessions; a later one only if a session
        // has been opened since.
        if (clearing) {
            QO_LOG(logging::status) << "Request Handler: Terminated ***********************************";
            for (auto& [id, e] : sessions_) {
                // The slots are moved out so that the sessions outlive the clearing of the map and
                // can be retired after the lock is released.
                ended.push_back(std::move(e.slot));
            }
            sessions_.clear();
            dir_monitor_.reset();
            cleared_ = true;
        }
    }
    // A session that ends with the server keeps its settings like one that ends on its own.
    for (const session_slot& slot : ended) {
        // Runs on the calling thread instead of the lane, after each session has reported itself
        // finished.
        retire(slot);
    }
    if (clearing) {
        QO_LOG(logging::status) << "Request Handler: Session cleared ***********************************";
    }
    // The sessions are gone by now, so only the discovery can still make the caller ask again.
    return discovery_->isFinished();
}

}  // namespace kelvor::http::server
