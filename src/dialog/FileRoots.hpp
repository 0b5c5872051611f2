#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kelvor {

// The folders a file manager may show and change. Paths that reach it come from node ids and from names the
// browser typed; every operation asks here first, so nothing leaves the roots through "..", an absolute
// name or a symbolic link.
class FileRoots {
public:
    explicit FileRoots(std::vector<std::string> configuredRoots);

    const std::vector<std::string>& roots() const { return roots_; }
    // The last root that holds the path (element boundaries: /data2 is not under /data); empty for none.
    std::string rootOf(const std::string& path) const;
    // The path, with its links resolved, is a root or lies below one.
    bool contains(const std::string& path) const;
    // The path lies below a root, not the root itself: the roots are never renamed, moved or deleted.
    bool containsBelowRoot(const std::string& path) const;
    // A root lies below the folder, compared element by element: the folder's entries may then belong to
    // another root than the folder does.
    bool hasRootBelow(const std::string& folder) const;

private:
    std::vector<std::string> roots_;
    // The roots with their links resolved, in the same order.
    std::vector<std::filesystem::path> resolved_;
};

// The path's text with '/' between elements.
std::string genericPath(const std::filesystem::path& path);
// base itself or a path below it, compared element by element.
bool isAtOrBelow(const std::filesystem::path& path, const std::filesystem::path& base);
// path lies below base, not at it.
bool isBelow(const std::filesystem::path& path, const std::filesystem::path& base);
// genericPath(folder / name) for a folder in generic form and a name of one element, without parsing either.
std::string childPath(const std::string& folder, const std::string& name);

// Generic paths of the folder's entries in iteration order; a recursive listing does not descend into
// links. A folder that cannot be listed is logged and gives nothing.
std::vector<std::string> listDirectory(const std::filesystem::path& folder, bool recursive);
// The extension without its dot; empty without one.
std::string fileType(const std::filesystem::path& path);
// fileType of a file name (one path element).
std::string fileTypeOfName(std::string_view name);
// The path's elements after those it shares with base; with includeBase one element more (base's last).
std::filesystem::path relativePath(const std::filesystem::path& path, const std::filesystem::path& base,
                                   bool includeBase);
// A folder with at least one entry; one that cannot be listed is logged and counts as empty.
bool isNonEmptyDirectory(const std::filesystem::path& path);

}  // namespace kelvor
