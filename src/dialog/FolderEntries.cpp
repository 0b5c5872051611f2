#include "dialog/FolderEntries.hpp"

#include "base/Logging.hpp"
#include "base/QuotedPath.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace kelvor {

namespace {

struct FolderCloser {
    void operator()(DIR* folder) const { ::closedir(folder); }
};
using FolderHandle = std::unique_ptr<DIR, FolderCloser>;

FolderHandle openFolderAt(int at, const char* path, bool followLink) {
    const int fd = ::openat(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        return nullptr;
    }
    DIR* folder = ::fdopendir(fd);
    if (folder == nullptr) {
        ::close(fd);
    }
    return FolderHandle(folder);
}

bool isDotEntry(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

bool hasAnyEntry(DIR* folder) {
    while (const dirent* entry = ::readdir(folder)) {
        if (!isDotEntry(entry->d_name)) {
            return true;
        }
    }
    return false;
}

// Links, devices, pipes and sockets are never shown; a file system that does not tell the type is asked.
bool neverShown(unsigned char type) {
    return type != DT_UNKNOWN && type != DT_REG && type != DT_DIR;
}

}  // namespace

std::vector<FolderEntry> readFolderEntries(const std::string& folder, bool followLink) {
    std::vector<FolderEntry> entries;
    const FolderHandle handle = openFolderAt(AT_FDCWD, folder.c_str(), followLink);
    if (!handle) {
        if (errno != EACCES) {
            QO_LOG(logging::error) << quotedPath(folder) << ": " << std::strerror(errno);
        }
        return entries;
    }
    const int at = ::dirfd(handle.get());
    while (const dirent* read = ::readdir(handle.get())) {
        if (isDotEntry(read->d_name)) {
            continue;
        }
        FolderEntry entry;
        entry.name = read->d_name;
        if (!neverShown(read->d_type) &&
            ::fstatat(at, read->d_name, &entry.status, AT_SYMLINK_NOFOLLOW) == 0) {
            entry.statusRead = true;
            if (S_ISDIR(entry.status.st_mode)) {
                const FolderHandle sub = openFolderAt(at, read->d_name, false);
                entry.hasEntries = sub && hasAnyEntry(sub.get());
            }
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace kelvor
