#include "dialog/DirMonitor.hpp"

#include "base/Exception.hpp"
#include "base/Logging.hpp"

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

constexpr std::uint32_t watchedEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE;
// How often the monitor's thread looks for a stop while no event comes.
constexpr int stopCheckMilliseconds = 200;

}  // namespace

class InotifyDirMonitor::Holder : public DirWatcherImplHolder {
public:
    Holder(InotifyDirMonitor& owner, std::vector<int> watchDescriptors, std::uint64_t watcherId)
        : monitor(owner), descriptors(std::move(watchDescriptors)), watcher(watcherId) {}
    ~Holder() override { monitor.release(descriptors, watcher); }

private:
    InotifyDirMonitor& monitor;
    std::vector<int> descriptors;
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
    stopping = true;
    worker.join();
    ::close(inotifyFd);
}

std::shared_ptr<DirWatcherImplHolder> InotifyDirMonitor::watch(const std::string& folder,
                                                               DirChangeCallback callback,
                                                               bool watchSubtree) {
    std::vector<std::string> folders{folder};
    if (watchSubtree) {
        std::error_code error;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
            if (entry.is_directory(error)) {
                folders.push_back(entry.path().string());
            }
        }
    }
    std::vector<int> descriptors;
    std::lock_guard lock(mutex);
    const std::uint64_t watcher = nextWatcher++;
    for (const std::string& watched : folders) {
        // A folder watched already gives its descriptor again.
        const int descriptor = ::inotify_add_watch(inotifyFd, watched.c_str(), watchedEvents);
        if (descriptor < 0) {
            QO_LOG(logging::error) << "Cannot watch directory " << watched << ": " << std::strerror(errno);
            continue;
        }
        Watch& watch = watches[descriptor];
        watch.folder = watched;
        watch.callbacks[watcher] = callback;
        descriptors.push_back(descriptor);
    }
    return std::make_shared<Holder>(*this, std::move(descriptors), watcher);
}

void InotifyDirMonitor::release(const std::vector<int>& descriptors, std::uint64_t watcher) {
    std::lock_guard lock(mutex);
    for (int descriptor : descriptors) {
        const auto watch = watches.find(descriptor);
        if (watch == watches.end()) {
            continue;
        }
        watch->second.callbacks.erase(watcher);
        if (watch->second.callbacks.empty()) {
            watches.erase(watch);
            ::inotify_rm_watch(inotifyFd, descriptor);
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
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            std::lock_guard lock(mutex);
            const auto watch = watches.find(event->wd);
            if (watch == watches.end()) {
                continue;
            }
            const std::string name = event->len > 0 ? std::string(event->name) : std::string();
            const std::string changed = (std::filesystem::path(watch->second.folder) / name).string();
            for (const auto& [watcher, callback] : watch->second.callbacks) {
                if (callback) {
                    callback(changed);
                }
            }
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
    return monitor.watch(folder, std::move(callback), watchSubtree);
}

}  // namespace kelvor
