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
    Holder(InotifyDirMonitor& owner, std::vector<int> watchDescriptors)
        : monitor(owner), descriptors(std::move(watchDescriptors)) {}
    ~Holder() override { monitor.release(descriptors); }

private:
    InotifyDirMonitor& monitor;
    std::vector<int> descriptors;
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
    for (const std::string& watched : folders) {
        const int descriptor = ::inotify_add_watch(inotifyFd, watched.c_str(), watchedEvents);
        if (descriptor < 0) {
            QO_LOG(logging::error) << "Cannot watch directory " << watched << ": " << std::strerror(errno);
            continue;
        }
        watches[descriptor] = Watch{watched, callback};
        descriptors.push_back(descriptor);
    }
    return std::make_shared<Holder>(*this, std::move(descriptors));
}

void InotifyDirMonitor::release(const std::vector<int>& descriptors) {
    std::lock_guard lock(mutex);
    for (int descriptor : descriptors) {
        watches.erase(descriptor);
        ::inotify_rm_watch(inotifyFd, descriptor);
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
            if (watch == watches.end() || !watch->second.callback) {
                continue;
            }
            const std::string name = event->len > 0 ? std::string(event->name) : std::string();
            watch->second.callback((std::filesystem::path(watch->second.folder) / name).string());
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
