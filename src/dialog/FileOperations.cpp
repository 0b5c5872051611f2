/*
 * Copies, removes and creates entries on disk through the error_code forms of std::filesystem, so
 * that a filesystem failure comes back as false or an empty string, with a line in the caller's
 * error stream, and not as an exception. Paths are taken as given, without a look at the
 * configured roots, so callers settle that first. Nothing is rolled back: after a failure, part of
 * a copy or of a removal may already be done.
 */
#include "dialog/FileOperations.hpp"

#include "base/QuotedPath.hpp"
#include "dialog/FileRoots.hpp"

#include <filesystem>

namespace kelvor {

namespace fs = std::filesystem;

namespace {

bool copyFile(const fs::path& source, const fs::path& target, std::ostream& errors) {
    std::error_code error;
    // With copy_options::none an existing target is an error and is not overwritten.
    fs::copy_file(source, target, fs::copy_options::none, error);
    if (error) {
        errors << error.message() << '\n';
        return false;
    }
    return true;
}

}  // namespace

bool copyRecursively(const std::string& source, const std::string& target, std::ostream& errors) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(source, error);
    if (error || !fs::exists(status)) {
        errors << "Source directory " << source << " does not exist." << '\n';
        return false;
    }
    if (fs::is_symlink(status)) {
        errors << "Source " << source << " is a symbolic link." << '\n';
        return false;
    }
    if (fs::is_regular_file(status)) {
        return copyFile(source, target, errors);
    }
    if (fs::exists(fs::symlink_status(target, error))) {
        errors << "Destination directory " << target << " already exists." << '\n';
        return false;
    }
    // create_directory returns false without an error when the folder already exists, for instance
    // made since the check above, so both results are tested.
    if (!fs::create_directory(target, error) || error) {
        errors << "Unable to create destination directory" << target << '\n';
        return false;
    }
    // A file that failed does not stop the copy, but the copy is not whole: a move keeps its source.
    bool whole = true;
    fs::directory_iterator it(source, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const fs::path entry = it->path();
        const fs::path entryTarget = fs::path(target) / entry.filename();
        const fs::file_status entryStatus = it->symlink_status(error);
        if (error || fs::is_symlink(entryStatus)) {
            continue;
        }
        if (fs::is_directory(entryStatus)) {
            if (!copyRecursively(entry.string(), entryTarget.string(), errors)) {
                return false;
            }
        } else if (fs::is_regular_file(entryStatus) && !copyFile(entry, entryTarget, errors)) {
            whole = false;
        }
    }
    // The loop also stops when the listing breaks off; without this test a half-read folder would
    // pass for a whole copy.
    if (error) {
        errors << error.message() << '\n';
        return false;
    }
    return whole;
}

bool removeAll(const std::string& path, std::ostream& errors) {
    std::error_code error;
    // remove_all reports no error for a missing path, so absence has to be found here. The link
    // itself is looked at, so a link with a missing target can still be removed.
    if (!fs::exists(fs::symlink_status(path, error))) {
        errors << "Folder " << quotedPath(path) << " doesn't exist" << '\n';
        return false;
    }
    fs::remove_all(path, error);
    if (error) {
        errors << error.message() << '\n';
        return false;
    }
    return true;
}

std::string createNewFolder(const std::string& folder, std::ostream& errors) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        errors << "Source folder " << quotedPath(folder) << " doesn't exist or is not a directory" << '\n';
        return {};
    }
    const std::string name = "New Folder";
    // If "New Folder" and "New Folder (1)" exist, the third round tries and makes "New Folder
    // (2)".
    fs::path target = fs::path(folder) / name;
    // An existing name, or one made meanwhile (create_directory then reports "not created"), moves on.
    for (int number = 1;; ++number) {
        if (!fs::exists(fs::symlink_status(target, error))) {
            if (fs::create_directory(target, error)) {
                return genericPath(target);
            }
            // A real error, such as a folder without write permission, must end the loop: every
            // further name would fail the same way and the search would never stop.
            if (error) {
                errors << error.message() << '\n';
                return {};
            }
        }
        target = fs::path(folder) / (name + " (" + std::to_string(number) + ")");
    }
}

}  // namespace kelvor
