// The Config tab's recording drive: the data folder or, on RQ, a drive folder of the media folder.
#include "dialog/HTMLTabConfig.hpp"

#include "base/Logging.hpp"
#include "base/WebServerProperties.hpp"
#include "model/Device.hpp"
#include "model/HTMLObjectSelectOption.hpp"
#include "ui/HTMLObjectSelect.hpp"

#include <boost/algorithm/string/replace.hpp>

#include <filesystem>

namespace kelvor::detail {
namespace {

namespace fs = std::filesystem;

std::string genericPathText(const std::string& path) {
    return boost::replace_all_copy(path, "\\", "/");
}

}  // namespace

// Looks the path up in the configured properties, whose keys need forward slashes to be found.
// Without an entry the last path component is the display name, "usb0" for "/media/usb0".
RfmPathProperties HTMLTabConfig::getPathProperties(const std::string& path) const {
    const std::string generic = genericPathText(path);
    const auto& properties = configRule.rfmConfig.pathProperties;
    if (const auto found = properties.find(generic); found != properties.end()) {
        return found->second;
    }
    RfmPathProperties unnamed;
    unnamed.display = fs::path(generic).filename().string();
    return unnamed;
}

std::vector<HTMLTabConfig::RecordingDrive> HTMLTabConfig::listRecordingDrives() const {
    const WebServerProperties& server = page().settings.server;
    // The data folder comes first and is in the list on every return, so onMediaUpdate can take
    // front() as its fallback.
    std::vector<RecordingDrive> list{{server.dataPath, getPathProperties(server.dataPath).display}};
    std::error_code error;
    if (!instrument_.device.isFamily(device_family::rq) || !fs::is_directory(server.mediaPath, error)) {
        return list;
    }
    fs::directory_iterator entries(server.mediaPath, error);
    if (error) {
        QO_LOG(logging::error) << error.message();
        return list;
    }
    for (const auto& entry : entries) {
        const std::string path = genericPathText(entry.path().string());
        if (entry.is_directory(error) && configRule.rfmConfig.checkMountPoint(path)) {
            list.emplace_back(path, getPathProperties(path).display);
        }
    }
    return list;
}

void HTMLTabConfig::onMediaUpdate(const std::string& /*path*/) {
    if (!recordingDriveSelect) {
        return;
    }
    std::vector<RecordingDrive> fresh = listRecordingDrives();
    // Paths, display names and their order are compared, so an unchanged list leaves the select
    // untouched.
    if (fresh == drives) {
        return;
    }
    SelectOptionList options;
    // The option's value is its index in the list, which is how streamingDriveSel names a drive.
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        options.push_back(
            std::make_shared<HTMLObjectSelectOption>(std::to_string(i), fresh[i].second, false, false));
    }
    recordingDriveSelect->setOptions(std::move(options), false);
    // With the data folder alone there is nothing to choose.
    recordingDriveSelect->setReadOnlyUI(fresh.size() < 2);
    recordingDriveSelect->markChanged();
    // Must come after the uses of `fresh` above and before the range check, which is against the
    // new list.
    drives = std::move(fresh);
    // The cast turns a negative selection into a huge number, -1 into 18446744073709551615, so one
    // comparison covers both ends of the range.
    const auto chosen = static_cast<uint64_t>(streamingDriveSel->get());
    if (chosen < drives.size()) {
        streamingDrive->setIfChanged(drives[chosen].first);
    } else {
        // The chosen drive went away: recordings go to the data folder rather than to a path that is gone.
        streamingDriveSel->setIfChanged(int64_t{0});
        streamingDrive->setIfChanged(drives.front().first);
    }
}

void HTMLTabConfig::onChangeStreamingDriveSel(const std::string& /*path*/) {
    const auto chosen = static_cast<uint64_t>(streamingDriveSel->get());
    // An index outside the list leaves the recording path as it is; the fallback to the data
    // folder is made in onMediaUpdate.
    if (chosen < drives.size()) {
        streamingDrive->setIfChanged(drives[chosen].first);
    }
}

}  // namespace kelvor::detail
