/*
 * Watches folders through one inotify descriptor and calls back when an entry in them changes. A
 * worker thread, started by the constructor, polls the descriptor and turns events into callbacks,
 * while callers add watchers with `watch` and drop them by letting go of the holder it returns.
 * Two maps under one mutex connect the sides: watcher ids to callbacks, and inotify descriptors to
 * a folder with the ids interested in it. A holder must be gone before its monitor is destroyed.
 */
#include "dialog/DirMonitor.hpp"

#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "model/LocalParameters.hpp"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <vector>

namespace kelvor {
namespace {

// Single writes are not reported, just the close that ends them. The kernel sends IN_IGNORED and
// IN_Q_OVERFLOW without being asked, so `handle` expects them too.
constexpr std::uint32_t watchedEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE;
// How often the monitor's thread looks for a stop while no event comes.
constexpr int stopCheckMilliseconds = 200;

}  // namespace

class InotifyDirMonitor::Holder : public DirWatcherImplHolder {
public:
    Holder(InotifyDirMonitor& owner, std::uint64_t watcherId) : monitor(owner), watcher(watcherId) {}
    ~Holder() override { monitor.release(watcher); }

private:
    InotifyDirMonitor& monitor;
    std::uint64_t watcher;
};

InotifyDirMonitor::InotifyDirMonitor() : inotifyFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (inotifyFd < 0) {
        BOOST_THROW_EXCEPTION(
            QOException(std::string("Cannot start the directory monitor: ") + std::strerror(errno)));
    }
    worker = std::thread([this] { run(); });
}

InotifyDirMonitor::~InotifyDirMonitor() {
    // An idle thread sees the flag after at most one poll timeout, about 200 ms. The descriptor is
    // closed after the join because `run` uses it until then.
    stopping = true;
    worker.join();
    ::close(inotifyFd);
}

std::shared_ptr<DirWatcherImplHolder> InotifyDirMonitor::watch(const std::string& folder,
                                                               DirChangeCallback callback,
                                                               bool watchSubtree) {
    // Held until the watcher and its folders are registered, so the thread cannot handle an event
    // of a half-added watcher.
    std::lock_guard lock(mutex);
    const std::uint64_t watcher = nextWatcher++;
    watchers[watcher] = Watcher{folder, std::move(callback), watchSubtree};
    addFolder(folder, watcher, watchSubtree);
    return std::make_shared<Holder>(*this, watcher);
}

void InotifyDirMonitor::addFolder(const std::string& folder, std::uint64_t watcher, bool subtree) {
    std::vector<std::string> folders{folder};
    if (subtree) {
        std::error_code error;
        for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
            if (it->is_directory(error) && !it->is_symlink(error)) {
                folders.push_back(it->path().string());
            }
        }
    }
    for (const std::string& watched : folders) {
        // A folder watched already gives its descriptor again.
        const int descriptor = ::inotify_add_watch(inotifyFd, watched.c_str(), watchedEvents);
        if (descriptor < 0) {
            QO_LOG(logging::error) << "Cannot watch directory " << watched << ": " << std::strerror(errno);
            continue;
        }
        Watch& watch = watches[descriptor];
        watch.folder = watched;
        watch.watchers.insert(watcher);
    }
}

// Waits for a callback in progress, since `handle` runs under the same mutex. For that reason a
// holder must not be dropped inside a callback.
void InotifyDirMonitor::release(std::uint64_t watcher) {
    std::lock_guard lock(mutex);
    watchers.erase(watcher);
    for (auto watch = watches.begin(); watch != watches.end();) {
        // The erase count is 0 for folders this watcher does not use. If ids 3 and 5 share a
        // folder, releasing 3 leaves {5} and the watch; releasing 5 then removes both.
        if (watch->second.watchers.erase(watcher) != 0 && watch->second.watchers.empty()) {
            ::inotify_rm_watch(inotifyFd, watch->first);
            watch = watches.erase(watch);
        } else {
            ++watch;
        }
    }
}

void InotifyDirMonitor::run() {
    alignas(inotify_event) std::array<char, 16384> buffer{};
    while (!stopping) {
        pollfd ready{inotifyFd, POLLIN, 0};
        if (::poll(&ready, 1, stopCheckMilliseconds) <= 0) {
            continue;
        }
        const ssize_t length = ::read(inotifyFd, buffer.data(), buffer.size());
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
            // Events vary in length: the fixed part takes 16 bytes and `len` counts the padded
            // name behind it, so a `len` of 16 moves `at` by 32.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            std::lock_guard lock(mutex);
            handle(*event);
        }
    }
}

void InotifyDirMonitor::handle(const inotify_event& event) {
    // An overflow event carries descriptor -1, so it must be dealt with before the lookup, which
    // would discard it.
    if ((event.mask & IN_Q_OVERFLOW) != 0) {
        QO_LOG(logging::warning) << "Directory monitor: events were lost; every watcher is told.";
        for (const auto& [id, watcher] : watchers) {
            if (watcher.callback) {
                watcher.callback(watcher.folder);
            }
        }
        return;
    }
    const auto watch = watches.find(event.wd);
    if (watch == watches.end()) {
        return;
    }
    if ((event.mask & IN_IGNORED) != 0) {
        // The folder went away; the kernel has dropped its watch already.
        watches.erase(watch);
        return;
    }
    // `len` includes the padding zeros, so the name is read up to its first zero instead.
    const std::string name = event.len > 0 ? std::string(event.name) : std::string();
    const std::string changed = (std::filesystem::path(watch->second.folder) / name).string();
    // A copy, so that the loops do not depend on what `addFolder` changes in `watches` meanwhile.
    const std::set<std::uint64_t> told = watch->second.watchers;
    if ((event.mask & IN_ISDIR) != 0 && (event.mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
        for (const std::uint64_t id : told) {
            const auto watcher = watchers.find(id);
            if (watcher != watchers.end() && watcher->second.subtree) {
                // A folder that was moved in can already have folders below it, so the whole
                // subtree is added, and this before the callbacks hear of it.
                addFolder(changed, id, true);
            }
        }
    }
    for (const std::uint64_t id : told) {
        const auto watcher = watchers.find(id);
        if (watcher != watchers.end() && watcher->second.callback) {
            watcher->second.callback(changed);
        }
    }
}

std::shared_ptr<DirWatcherImplHolder> createDirWatcher(const std::string& folder, DirMonitor& monitor,
                                                       DirChangeCallback callback, bool watchSubtree) {
    std::error_code error;
    if (!std::filesystem::exists(folder, error)) {
        QO_LOG(logging::status) << "Directory " << folder << " does not exist. Will try to create it.";
        std::filesystem::create_directories(folder, error);
    }
    // Reached even when the creation failed; the inotify monitor then logs that it cannot watch
    // the folder.
    return monitor.watch(folder, std::move(callback), watchSubtree);
}

std::shared_ptr<void> DirMonitor::watchFolder(const std::string& folder,
                                              std::weak_ptr<LocalParameterThreadSync> wake) {
    return createDirWatcher(folder, *this, notifyOnChange(std::move(wake)), false);
}

DirChangeCallback notifyOnChange(std::weak_ptr<LocalParameterThreadSync> parameter) {
    // The callback does not keep the parameter alive: `lock` holds it for the call alone, and
    // after its end a change is just logged.
    return [parameter = std::move(parameter)](const std::string& changed) {
        QO_LOG(logging::debug) << "Got a directory change on path " << changed;
        if (const auto notified = parameter.lock()) {
            notified->notify();
        }
    };
}

}  // namespace kelvor
