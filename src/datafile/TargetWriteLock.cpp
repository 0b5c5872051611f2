/*
 * Gives each target path one mutex, found through a registry of weak pointers, and makes the
 * constructor wait until that mutex is free; the last holder or waiter to leave removes the entry.
 */
#include "datafile/TargetWriteLock.hpp"

#include <filesystem>
#include <map>

namespace kelvor {

namespace {

// `registryMutex` guards `writeTurns`; it is never held while a target's own mutex is waited for.
std::mutex registryMutex;
std::map<std::string, std::weak_ptr<std::mutex>> writeTurns;

std::string targetKey(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return (error ? std::filesystem::path(path) : absolute).lexically_normal().string();
}

std::shared_ptr<std::mutex> turnOf(const std::string& target) {
    std::lock_guard lock(registryMutex);
    std::weak_ptr<std::mutex>& entry = writeTurns[target];
    std::shared_ptr<std::mutex> mutex = entry.lock();
    if (!mutex) {
        mutex = std::make_shared<std::mutex>();
        entry = mutex;
    }
    return mutex;
}

}  // namespace

TargetWriteLock::TargetWriteLock(const std::string& path)
    : target_(targetKey(path)), mutex_(turnOf(target_)), held_(*mutex_) {}

// The turn is given up before the pointer is dropped, since a mutex must not be destroyed while
// locked. Dropping it under `registryMutex` keeps turnOf() from reviving the entry between
// expired() and erase().
TargetWriteLock::~TargetWriteLock() {
    held_.unlock();
    std::lock_guard lock(registryMutex);
    mutex_.reset();
    if (const auto entry = writeTurns.find(target_); entry != writeTurns.end() && entry->second.expired()) {
        writeTurns.erase(entry);
    }
}

}  // namespace kelvor
