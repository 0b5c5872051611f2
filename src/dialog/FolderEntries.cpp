#include "dialog/FolderEntries.hpp"

#include "base/Logging.hpp"
#include "base/QuotedPath.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>

namespace kelvor {

namespace {

// The folder is read with getdents64 rather than a folder stream, which would ask the folder's status and
// flags first: two system calls more for each sub-folder of a refresh.
class OpenFolder {
public:
    OpenFolder(int at, const char* path, bool followLink)
        : fd_(::openat(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW))) {}
    ~OpenFolder() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // Calls visit(entry) for each entry but "." and "..", until it returns false; false when it did.
    template <typename Visit>
    bool visitEntries(std::span<char> block, Visit visit) const {
        for (;;) {
            const ssize_t filled = ::getdents64(fd_, block.data(), block.size());
            if (filled <= 0) {
                return true;
            }
            for (ssize_t offset = 0; offset < filled;) {
                const auto* entry = reinterpret_cast<const dirent64*>(block.data() + offset);
                offset += entry->d_reclen;
                if (!isDotEntry(entry->d_name) && !visit(*entry)) {
                    return false;
                }
            }
        }
    }

private:
    static bool isDotEntry(const char* name) {
        return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
    }

    int fd_;
};

bool isNonEmptyFolderAt(int at, const char* name) {
    const OpenFolder folder(at, name, false);
    alignas(dirent64) char block[1024];
    return folder.isOpen() && !folder.visitEntries(block, [](const dirent64&) { return false; });
}

// Links, devices, pipes and sockets are never shown; a file system that does not tell the type is asked.
bool neverShown(unsigned char type) {
    return type != DT_UNKNOWN && type != DT_REG && type != DT_DIR;
}

// Large enough for a folder of thousands of entries in a few reads.
constexpr std::size_t folderReadBlock = 64 * 1024;

}  // namespace

std::vector<FolderEntry> readFolderEntries(const std::string& folder, bool followLink) {
    std::vector<FolderEntry> entries;
    const OpenFolder open(AT_FDCWD, folder.c_str(), followLink);
    if (!open.isOpen()) {
        if (errno != EACCES) {
            QO_LOG(logging::error) << quotedPath(folder) << ": " << std::strerror(errno);
        }
        return entries;
    }
    std::vector<char> block(folderReadBlock);
    open.visitEntries(block, [&](const dirent64& read) {
        FolderEntry entry;
        entry.name = read.d_name;
        if (!neverShown(read.d_type) &&
            ::fstatat(open.fd(), read.d_name, &entry.status, AT_SYMLINK_NOFOLLOW) == 0) {
            entry.statusRead = true;
            entry.hasEntries = S_ISDIR(entry.status.st_mode) && isNonEmptyFolderAt(open.fd(), read.d_name);
        }
        entries.push_back(std::move(entry));
        return true;
    });
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return entries;
}

}  // namespace kelvor
