/*
 * Builds the path of the AWG source folder and lists the files in it by name. Swap names and
 * hidden names both begin with a dot, so the listing leaves them out. Only the listing reads the
 * disk; the other functions work on strings alone.
 */
#include "device/AwgSourceFolder.hpp"

#include "base/Folders.hpp"
#include "base/Logging.hpp"

#include <algorithm>
#include <filesystem>

namespace kelvor::detail {

namespace {

constexpr std::string_view kHiddenPrefix = ".hidden.";

}  // namespace

std::string awgFolder(const std::string& dataFolder, const std::string& subFolder) {
    return joinPath(joinPath(dataFolder, "awg"), subFolder);
}

std::vector<std::string> listAwgFiles(const std::string& dataFolder, const std::string& subFolder) {
    namespace fs = std::filesystem;
    const std::string folder = awgFolder(dataFolder, subFolder);
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        QO_LOG(logging::warning) << "AWG directory \"" << folder << "\" not found.";
        return {};
    }
    std::vector<std::string> names;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        std::string name = entry->path().filename().string();
        if (!name.starts_with(".") && entry->is_regular_file(error)) {
            names.push_back(std::move(name));
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string swapFileName(const std::string& name) {
    return "." + name + ".swap";
}

bool isHiddenName(const std::string& name) {
    // The strict size test refuses the bare prefix: ".hidden." is no hidden name, while
    // ".hidden.a" is one and has the suffix "a".
    return name.size() > kHiddenPrefix.size() && name.starts_with(kHiddenPrefix);
}

std::string hiddenSuffix(const std::string& name) {
    return isHiddenName(name) ? name.substr(kHiddenPrefix.size()) : std::string();
}

}  // namespace kelvor::detail
