/*
 * Looks up one of the base folders, makes sure that it is a directory and returns it as normalized
 * text. An empty path, a failed creation and a plain file in the folder's place all end in the
 * same QOException, with a message chosen by kind.
 */
#include "base/QOFolder.hpp"

#include "base/Exception.hpp"
#include "base/KnownFolders.hpp"

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace kelvor::QOFolder {

namespace fs = std::filesystem;

namespace {

bool isUsableFolder(const fs::path& folder, bool createWhenMissing) {
    if (folder.empty()) {
        return false;
    }
    std::error_code error;
    if (createWhenMissing) {
        // The error of the creation is not examined: the directory check below decides alone, and
        // it fails as well when nothing was created.
        fs::create_directories(folder, error);
    }
    return fs::is_directory(folder, error);
}

}  // namespace

std::string getQOFolder(DirectoryType type) {
    fs::path folder;
    const char* failure = nullptr;
    switch (type) {
        case DOCUMENTS:
            folder = known_folders::documents();
            failure = "Could not identify/create the user data directory or directory is not accessible.";
            break;
        case APPLICATION_DATA:
            folder = known_folders::applicationData();
            failure = "Could not identify/create the user setting directory or directory is not accessible.";
            break;
        case PROGRAM_FILES:
            folder = known_folders::programFiles();
            failure = "Could not identify the program directory or directory is not accessible.";
            break;
        default:
            throw std::runtime_error("Unknown directory type.");
    }
    // The program folder holds read-only data of the installation: it is never created here.
    if (!isUsableFolder(folder, type != PROGRAM_FILES)) {
        BOOST_THROW_EXCEPTION(QOException(failure));
    }
    folder = folder.lexically_normal();
    // "/data/a/../b/" is normalized to "/data/b/", whose file name is empty, so the parent path
    // "/data/b" drops the separator. The root "/" has no relative path and stays as it is.
    if (!folder.has_filename() && folder.has_relative_path()) {
        folder = folder.parent_path();
    }
    return folder.string();
}

}  // namespace kelvor::QOFolder
