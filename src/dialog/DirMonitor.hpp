#pragma once

#include "model/FolderWatch.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

struct inotify_event;

namespace kelvor {

class LocalParameterThreadSync;

using DirChangeCallback = std::function<void(const std::string& changedPath)>;

// Keeps a folder watched while it lives.
class DirWatcherImplHolder {
public:
    virtual ~DirWatcherImplHolder() = default;
};

// Reports name changes in folders on a thread of its own. Tests put in a monitor that reports on demand.
class DirMonitor : public FolderWatch {
public:
    // The callback runs on the monitor's thread until the holder is released.
    virtual std::shared_ptr<DirWatcherImplHolder> watch(const std::string& folder, DirChangeCallback callback,
                                                        bool watchSubtree) = 0;
    // The folder alone, through `createDirWatcher` and `notifyOnChange`.
    std::shared_ptr<void> watchFolder(const std::string& folder,
                                      std::weak_ptr<LocalParameterThreadSync> wake) final;
};

// The monitor on inotify: files created, deleted, renamed, and closed after writing. One monitor serves
// every session: watchers of the same folder share its inotify watch, which goes with the last of them.
// A subtree watcher also watches the folders made or moved in after it started; when the kernel's queue
// overflows, every watcher is told, since any of their folders may have changed.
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
    struct Watcher {
        std::string folder;
        DirChangeCallback callback;
        bool subtree = false;
    };
    struct Watch {
        std::string folder;
        std::set<std::uint64_t> watchers;
    };

    void run();
    void handle(const inotify_event& event);
    // Adds the folder, and with subtree the folders below it, to the watcher. Needs the mutex.
    void addFolder(const std::string& folder, std::uint64_t watcher, bool subtree);
    void release(std::uint64_t watcher);

    int inotifyFd = -1;
    std::atomic<bool> stopping{false};
    // Guards watchers, watches and nextWatcher; callbacks run under it, so none comes after a release. A
    // callback must therefore take no lock that is held around `watch` or a holder's release.
    std::mutex mutex;
    std::map<std::uint64_t, Watcher> watchers;
    std::map<int, Watch> watches;
    std::uint64_t nextWatcher = 0;
    std::thread worker;
};

// Creates the folder when missing (with a log line), then watches it.
std::shared_ptr<DirWatcherImplHolder> createDirWatcher(const std::string& folder, DirMonitor& monitor,
                                                       DirChangeCallback callback, bool watchSubtree);

// A change callback that logs the change and wakes the session through the parameter while it lives;
// the parameter's own callback then runs on the session thread.
DirChangeCallback notifyOnChange(std::weak_ptr<LocalParameterThreadSync> parameter);

}  // namespace kelvor
