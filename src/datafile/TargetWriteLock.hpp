#pragma once

#include <memory>
#include <mutex>
#include <string>

namespace kelvor {

// Held while one file is written and put in place, so that the writers of one target in this process take
// turns (sessions that end together save the same preferences). Targets are told apart by their normalised
// absolute path; a target's entry lives only while someone holds or waits for it.
class TargetWriteLock {
public:
    explicit TargetWriteLock(const std::string& path);
    ~TargetWriteLock();
    TargetWriteLock(const TargetWriteLock&) = delete;
    TargetWriteLock& operator=(const TargetWriteLock&) = delete;

private:
    std::string target_;
    std::shared_ptr<std::mutex> mutex_;
    std::unique_lock<std::mutex> held_;
};

}  // namespace kelvor
