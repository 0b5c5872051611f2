/*
 * Makes the log folder and decides whether recordings may go to a folder, by resolving it and each
 * of two configured roots on the file system and comparing the results.
 */
#include "session/SessionFolders.hpp"

#include <filesystem>

#include "base/Exception.hpp"
#include "base/Folders.hpp"
#include "base/Logging.hpp"
#include "base/WebServerProperties.hpp"

namespace kelvor {

namespace {

bool insideFolder(const std::string& root, const std::string& folder) {
    std::error_code error;
    const std::filesystem::path base = std::filesystem::weakly_canonical(root, error);
    if (error) {
        return false;
    }
    // weakly_canonical accepts a folder that does not exist yet: the part that exists has its
    // links resolved, the rest is only normalised.
    const std::filesystem::path target = std::filesystem::weakly_canonical(folder, error);
    if (error || !target.is_absolute()) {
        return false;
    }
    const std::filesystem::path relative = target.lexically_relative(base);
    // The root itself gives "." and counts as inside; an empty result means that no relative path
    // leads from the root to the folder.
    if (relative.empty() || relative == ".") {
        return !relative.empty();
    }
    try {
        // The same rule as for file names: no step out of the folder, no link that leads out.
        fileInsideFolder(base.string(), relative.string());
        return true;
    } catch (const QOException&) {
        return false;
    }
}

}  // namespace

std::string logFolderPath(const WebServerProperties& settings) {
    const std::string folder = joinPath(settings.dataPath, "Log");
    try {
        createDirectories(folder);
    } catch (const QOException& error) {
        QO_LOG(logging::error) << getExceptionMessage(error);
    }
    return folder;
}

bool isRecordingFolderAllowed(const WebServerProperties& settings, const std::string& folder) {
    return insideFolder(settings.dataPath, folder) || insideFolder(settings.mediaPath, folder);
}

}  // namespace kelvor
