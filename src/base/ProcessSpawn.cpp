/*
 * Starts a child program with fixed spawn settings and hands it to a detached thread that waits
 * for it. SpawnSettings pairs the init and destroy calls of the attributes and file actions, which
 * must live until the spawn call returns. A failed start raises before a waiting thread is made.
 */
#include "base/ProcessSpawn.hpp"

#include "base/Exception.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>

extern char** environ;

namespace kelvor {

namespace {

// posix_spawn attributes and file actions with their clean-up.
class SpawnSettings {
public:
    SpawnSettings() {
        posix_spawnattr_init(&attributes_);
        posix_spawn_file_actions_init(&fileActions_);
        // Our listening sockets, log files and named mutexes stay ours.
        posix_spawn_file_actions_addclosefrom_np(&fileActions_, 3);
        // We ignore SIGPIPE and mask nothing on purpose; the child starts from the defaults.
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attributes_, &defaults);
        sigset_t noMask;
        sigemptyset(&noMask);
        posix_spawnattr_setsigmask(&attributes_, &noMask);
        // The two signal sets take effect only with these flags.
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;
    ~SpawnSettings() {
        posix_spawn_file_actions_destroy(&fileActions_);
        posix_spawnattr_destroy(&attributes_);
    }

    const posix_spawnattr_t* attributes() const { return &attributes_; }
    const posix_spawn_file_actions_t* fileActions() const { return &fileActions_; }

private:
    posix_spawnattr_t attributes_;
    posix_spawn_file_actions_t fileActions_;
};

// An ended child stays a zombie until waited for; the thread blocks in waitpid and retries when a
// signal interrupts it.
void reapWhenDone(pid_t child) {
    std::thread([child] {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

}  // namespace

pid_t spawnDetachedProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                           bool searchPath) {
    const std::string programText = program.string();
    // Holds pointers into programText and arguments, so both must stay unchanged until the spawn
    // call returns.
    std::vector<char*> argv;
    // Two extra slots: the program name in front and the null that ends the list.
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(programText.c_str()));
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    const SpawnSettings settings;
    pid_t child = 0;
    const auto spawn = searchPath ? ::posix_spawnp : ::posix_spawn;
    const int error = spawn(&child, programText.c_str(), settings.fileActions(), settings.attributes(),
                            argv.data(), environ);
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (error != 0) {
        BOOST_THROW_EXCEPTION(QOException(std::generic_category().message(error)));
    }
    reapWhenDone(child);
    return child;
}

std::filesystem::path executableDirectory() {
    // The link names the running binary whatever the working directory or argv[0]; read_symlink
    // throws if it cannot be read.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

}  // namespace kelvor
