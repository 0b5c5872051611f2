/*
 * Answers which root a path belongs to and whether it may be used at all, and holds the path and
 * listing helpers the tree builds on. Two kinds of comparison must be kept apart: contains and
 * containsBelowRoot resolve links on disk first, while rootOf, hasRootBelow and the free
 * comparison functions work on the text of the paths alone. The roots are resolved once, in the
 * constructor, so a root link changed later still stands for its former target.
 */
#include "dialog/FileRoots.hpp"

#include "base/Logging.hpp"

#include <algorithm>

namespace kelvor {

namespace fs = std::filesystem;

namespace {

fs::path resolved(const std::string& path) {
    std::error_code error;
    // weakly_canonical accepts a path whose last part does not exist yet, so the target of a new
    // entry can be checked too. On an error the empty path makes callers answer no.
    fs::path canonical = fs::weakly_canonical(path, error);
    return error ? fs::path() : canonical;
}

}  // namespace

FileRoots::FileRoots(std::vector<std::string> configuredRoots) : roots_(std::move(configuredRoots)) {
    // Reads the member, since the parameter has been moved from. A root that cannot be resolved
    // leaves an empty path in its place, which the checks pass over.
    for (const std::string& root : roots_) {
        resolved_.push_back(resolved(root));
    }
}

std::string FileRoots::rootOf(const std::string& path) const {
    // Searched from the back, so the later root wins: with "/data" before "/data/rec", the path
    // "/data/rec/a" belongs to "/data/rec".
    for (auto root = roots_.rbegin(); root != roots_.rend(); ++root) {
        if (isAtOrBelow(path, *root)) {
            return *root;
        }
    }
    return {};
}

bool FileRoots::contains(const std::string& path) const {
    const fs::path target = resolved(path);
    if (target.empty()) {
        return false;
    }
    for (const fs::path& root : resolved_) {
        if (!root.empty() && isAtOrBelow(target, root)) {
            return true;
        }
    }
    return false;
}

bool FileRoots::containsBelowRoot(const std::string& path) const {
    const fs::path target = resolved(path);
    if (target.empty()) {
        return false;
    }
    for (const fs::path& root : resolved_) {
        // Both sides are resolved, so a link that leads to a root counts as that root.
        if (!root.empty() && target != root && isAtOrBelow(target, root)) {
            return true;
        }
    }
    return false;
}

bool FileRoots::hasRootBelow(const std::string& folder) const {
    const fs::path base(folder);
    return std::any_of(roots_.begin(), roots_.end(),
                       [&base](const std::string& root) { return isBelow(root, base); });
}

std::string genericPath(const fs::path& path) {
    return path.generic_string();
}

bool isAtOrBelow(const fs::path& path, const fs::path& base) {
    // An empty base has no elements to differ in and would otherwise match every path.
    if (base.empty()) {
        return false;
    }
    auto element = path.begin();
    for (auto baseElement = base.begin(); baseElement != base.end(); ++baseElement, ++element) {
        // A trailing separator of the base is an empty last element.
        if (baseElement->empty() && std::next(baseElement) == base.end()) {
            break;
        }
        if (element == path.end() || *element != *baseElement) {
            return false;
        }
    }
    return true;
}

bool isBelow(const fs::path& path, const fs::path& base) {
    // The second test rules out equality, also when only a trailing separator differs: "/data" and
    // "/data/" are each at or below the other, so neither is below.
    return isAtOrBelow(path, base) && !isAtOrBelow(base, path);
}

std::string childPath(const std::string& folder, const std::string& name) {
    // A generic path ends in a separator only at the file-system root or when it names a folder that way.
    return folder.empty() || folder.back() == '/' ? folder + name : folder + '/' + name;
}

std::vector<std::string> listDirectory(const fs::path& folder, bool recursive) {
    std::vector<std::string> entries;
    std::error_code error;
    if (recursive) {
        // A subfolder without read permission is passed over and does not end the listing.
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
        for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            entries.push_back(genericPath(it->path()));
        }
    } else {
        fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
        for (; !error && it != fs::directory_iterator(); it.increment(error)) {
            entries.push_back(genericPath(it->path()));
        }
    }
    // Entries read before the error stay in the result, so a listing that broke off may be
    // partial.
    if (error) {
        QO_LOG(logging::error) << error.message();
    }
    return entries;
}

std::string fileType(const fs::path& path) {
    return fileTypeOfName(path.filename().native());
}

std::string fileTypeOfName(std::string_view name) {
    // As std::filesystem::path::extension: a leading dot starts no extension, and "." and ".." have none.
    const std::size_t dot = name.rfind('.');
    // "run.tar.gz" gives "gz"; ".profile" has its only dot at 0 and gives nothing, and so does
    // "name.", where no text follows the dot.
    if (dot == std::string_view::npos || dot == 0 || name == "..") {
        return {};
    }
    return std::string(name.substr(dot + 1));
}

// For "/data/rec/a.txt" and base "/data/rec" the loop stops at "a.txt", which is the result; with
// includeBase it steps back one element to "rec/a.txt". When no element is shared there is nothing
// to step back to, and the whole path is returned.
fs::path relativePath(const fs::path& path, const fs::path& base, bool includeBase) {
    auto element = path.begin();
    for (auto baseElement = base.begin();
         element != path.end() && baseElement != base.end() && *element == *baseElement;
         ++element, ++baseElement) {
    }
    if (includeBase && element != path.begin()) {
        --element;
    }
    fs::path result;
    for (; element != path.end(); ++element) {
        result /= *element;
    }
    return result;
}

bool isNonEmptyDirectory(const fs::path& path) {
    // Opening tells a folder from anything else: no status call before it (a refresh asks every folder).
    std::error_code error;
    fs::directory_iterator it(path, error);
    if (error) {
        // Not a folder and no longer there are ordinary answers to this question, so only other
        // errors are logged.
        if (error != std::errc::not_a_directory && error != std::errc::no_such_file_or_directory) {
            QO_LOG(logging::error) << error.message();
        }
        return false;
    }
    return it != fs::directory_iterator();
}

}  // namespace kelvor
