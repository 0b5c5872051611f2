/*
 * Derives folder paths from environment variables and from the location of the running executable.
 * The paths are not checked for existence.
 */
#include "base/KnownFolders.hpp"

#include <cstdlib>
#include <system_error>

namespace kelvor::known_folders {

namespace fs = std::filesystem;

namespace {

fs::path fromEnvironment(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr ? fs::path(value) : fs::path();
}

// A folder named by a variable, else a folder below the home folder.
fs::path variableOrHome(const char* variable, const char* belowHome) {
    fs::path folder = fromEnvironment(variable);
    // An unset, empty or relative variable is passed over, so the result never depends on the
    // working directory.
    if (folder.is_absolute()) {
        return folder;
    }
    const fs::path home = fromEnvironment("HOME");
    return home.is_absolute() ? home / belowHome : fs::path();
}

}  // namespace

fs::path documents() {
    return variableOrHome("XDG_DOCUMENTS_DIR", "Documents");
}

fs::path applicationData() {
    return variableOrHome("XDG_CONFIG_HOME", ".config");
}

fs::path programFiles() {
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        return {};
    }
    // Two steps up from the file: /opt/app/bin/tool gives /opt/app/share.
    return executable.parent_path().parent_path() / "share";
}

}  // namespace kelvor::known_folders
