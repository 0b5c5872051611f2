/*
 * Keeps a shared pointer to each started connection, so that it stays alive until stop or stop_all
 * removes it. One mutex guards the set and stays held while a connection's start, stop or
 * expire_if_due runs. Those must not call back into the manager on the same thread, since a
 * std::mutex cannot be locked twice.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>

#include "base/Clock.hpp"

namespace kelvor::http::server {

// The live connections of a server, so that all of them can be closed when it stops.
template <class Connection>
class basic_connection_manager {
public:
    using connection_ptr = std::shared_ptr<Connection>;

    basic_connection_manager() = default;
    basic_connection_manager(const basic_connection_manager&) = delete;
    basic_connection_manager& operator=(const basic_connection_manager&) = delete;

    void start(const connection_ptr& connection) {
        std::lock_guard lock(mutex_);
        connections_.insert(connection);
        connection->start();
    }

    void stop(const connection_ptr& connection) {
        std::lock_guard lock(mutex_);
        // Erasing a connection that is not in the set, as after stop_all, changes nothing, but its
        // stop still runs.
        connections_.erase(connection);
        connection->stop();
    }

    void stop_all() {
        std::lock_guard lock(mutex_);
        for (const connection_ptr& connection : connections_) {
            connection->stop();
        }
        connections_.clear();
    }

    // Drops every connection whose deadline has passed.
    void expire(Clock::time_point now) {
        // The set itself is not changed here; an expired connection stays in it until stop or
        // stop_all.
        std::lock_guard lock(mutex_);
        for (const connection_ptr& connection : connections_) {
            connection->expire_if_due(now);
        }
    }

    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return connections_.size();
    }

private:
    std::set<connection_ptr> connections_;
    mutable std::mutex mutex_;
};

}  // namespace kelvor::http::server
