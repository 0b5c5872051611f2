#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kelvor {

using DirChangeCallback = std::function<void(const std::string& changedPath)>;

// Keeps a folder watched while it lives.
class DirWatcherImplHolder {
public:
    virtual ~DirWatcherImplHolder() = default;
};

// Reports name changes in folders on a thread of its own. Tests put in a monitor that reports on demand.
class DirMonitor {
public:
    virtual ~DirMonitor() = default;
    // The callback runs on the monitor's thread until the holder is released.
    virtual std::shared_ptr<DirWatcherImplHolder> watch(const std::string& folder, DirChangeCallback callback,
                                                        bool watchSubtree) = 0;
};

// The monitor on inotify: files created, deleted, renamed, and closed after writing. One monitor serves
// every session: watchers of the same folder share its inotify watch, which goes with the last of them.
class InotifyDirMonitor : public DirMonitor {
public:
    InotifyDirMonitor();
    ~InotifyDirMonitor() override;
    InotifyDirMonitor(const InotifyDirMonitor&) = delete;
    InotifyDirMonitor& operator=(const InotifyDirMonitor&) = delete;

    std::shared_ptr<DirWatcherImplHolder> watch(const std::string& folder, DirChangeCallback callback,
                                                bool watchSubtree) override;

private:
    class Holder;
    struct Watch {
        std::string folder;
        std::map<std::uint64_t, DirChangeCallback> callbacks;
    };

    void run();
    void release(const std::vector<int>& descriptors, std::uint64_t watcher);

    int inotifyFd = -1;
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::map<int, Watch> watches;
    std::uint64_t nextWatcher = 0;
    std::thread worker;
};

// Creates the folder when missing (with a log line), then watches it.
std::shared_ptr<DirWatcherImplHolder> createDirWatcher(const std::string& folder, DirMonitor& monitor,
                                                       DirChangeCallback callback, bool watchSubtree);

}  // namespace kelvor
