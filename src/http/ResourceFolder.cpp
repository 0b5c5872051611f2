/*
 * Opens regular files beneath one folder and hands them out as objects that own their descriptor.
 * The folder's constructor resolves its path and holds an O_PATH descriptor on it; open then asks
 * the kernel for a lookup confined to that descriptor, or compares canonical paths where the
 * kernel lacks the call. Both ways end in regular_file, which takes size and time from the open
 * descriptor. The contents leave either copied by read_all or together with the descriptor by
 * take_body.
 */
#include "http/ResourceFolder.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <utility>

namespace kelvor::http::server {

namespace {

std::int64_t modified_ns_of(const struct stat& status) {
    // The seconds are widened before the multiplication: 2 s and 5 ns give 2000000005.
    return static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
}

// The file behind a freshly opened descriptor, or nothing (and the descriptor closed) when it is no
// regular file.
std::optional<resource_file> regular_file(int descriptor, std::string relative) {
    struct stat status {};
    // Asking the descriptor, not the path, ties the answer to the file just opened, even if the
    // path is replaced meanwhile.
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return std::nullopt;
    }
    return resource_file(descriptor, std::move(relative), static_cast<std::uint64_t>(status.st_size),
                         modified_ns_of(status));
}

}  // namespace

resource_file::resource_file(int descriptor, std::string relative_path, std::uint64_t size,
                             std::int64_t modified_ns)
    : descriptor_(descriptor), relative_path_(std::move(relative_path)), size_(size), modified_ns_(modified_ns) {}

resource_file::~resource_file() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

// The source is left with -1, so its destructor closes nothing and the descriptor keeps a single
// owner.
resource_file::resource_file(resource_file&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)),
      relative_path_(std::move(other.relative_path_)),
      size_(other.size_),
      modified_ns_(other.modified_ns_) {}

std::unique_ptr<FileBody> resource_file::take_body() {
    // Afterwards descriptor_ is -1, so read_all on a non-empty file fails.
    return FileBody::adopt(std::exchange(descriptor_, -1), size_);
}

bool resource_file::read_all(std::string& into) const {
    into.resize(size_);
    std::size_t done = 0;
    while (done < into.size()) {
        // pread takes its own offset and leaves the file position alone, so reading here does not
        // disturb a later take_body.
        const ssize_t got = ::pread(descriptor_, into.data() + done, into.size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    // If 100 bytes were expected and the file ended after 60, the string is cut to 60. A file that
    // grew is read only up to size_.
    into.resize(done);
    return true;
}

resource_folder::resource_folder(const std::string& folder) : descriptor_(-1) {
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(folder, error);
    if (error) {
        // descriptor_ stays -1, which makes each later open return nothing.
        return;
    }
    root_ = canonical.string();
    descriptor_ = ::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

resource_folder::~resource_folder() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

std::optional<resource_file> resource_folder::open(std::string_view path) const {
    if (descriptor_ < 0) {
        return std::nullopt;
    }
    // "/css/a.css" becomes "css/a.css", since RESOLVE_BENEATH refuses absolute paths. For "///"
    // the search gives npos, which min brings down to the length, as substr throws beyond the end.
    std::string relative(path.substr(std::min(path.find_first_not_of('/'), path.size())));
    if (relative.empty()) {
        return std::nullopt;
    }
    open_how how{};
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; regular_file then turns it
    // away.
    how.flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const long descriptor = ::syscall(SYS_openat2, descriptor_, relative.c_str(), &how, sizeof how);
    if (descriptor < 0) {
        // Only a missing system call leads to the slow way; a refused or absent path is final.
        return errno == ENOSYS ? open_resolving_each_time(relative) : std::nullopt;
    }
    return regular_file(static_cast<int>(descriptor), std::move(relative));
}

// The slow way, for kernels before confined opens: the canonical path, links followed, must lie inside the
// folder's.
std::optional<resource_file> resource_folder::open_resolving_each_time(const std::string& relative) const {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path file = fs::weakly_canonical(fs::path(root_) / relative, error);
    if (error) {
        return std::nullopt;
    }
    const fs::path root(root_);
    // Compares whole path components: for the root /srv/www the file /srv/www2/a differs at
    // "www2", where a plain string prefix would have matched.
    if (std::mismatch(root.begin(), root.end(), file.begin(), file.end()).first != root.end()) {
        return std::nullopt;
    }
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0) {
        return std::nullopt;
    }
    return regular_file(descriptor, relative);
}

}  // namespace kelvor::http::server
