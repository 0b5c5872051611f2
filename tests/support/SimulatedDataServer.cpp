/*
 * Starts a simulator process for a test, drives it over a line-based TCP control connection and
 * takes it down again. The constructor spawns the child, polls two files in a fresh work directory
 * until both ports are known, then connects to the control port. After that the command methods
 * format one text line and pass it through control(), which sends it and waits for the single
 * answer. stop() ends the control connection and reaps the child, so commands throw from then on,
 * while the log stays readable until the destructor removes the work directory.
 */
#include "support/SimulatedDataServer.hpp"

#include "base/HexText.hpp"
#include "support/CheckoutPaths.hpp"
#include "support/TestTimeScale.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace kelvor::test {

namespace {

using namespace std::chrono_literals;

// Reads errno, so it must be called before anything else can change it.
std::runtime_error systemError(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

std::filesystem::path makeWorkDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qoDataServer-test-XXXXXX").string();
    // mkdtemp replaces the X characters inside the string itself, so afterwards `pattern` holds
    // the real directory name.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw systemError("mkdtemp");
    }
    return pattern;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// One blocking TCP connection to the simulator's control port.
struct SimulatedDataServer::ControlChannel {
    int fd = -1;
    std::string pending;

    explicit ControlChannel(std::uint16_t port) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) {
            throw systemError("control socket");
        }
        // Upper bound for a hung simulator; the longest command waits are a few seconds.
        timeval timeout{30, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            // close() may overwrite errno, which systemError() still has to read. The descriptor
            // is closed by hand because the destructor does not run when a constructor throws.
            int error = errno;
            ::close(fd);
            errno = error;
            throw systemError("control connect");
        }
    }

    ~ControlChannel() { ::close(fd); }

    // Strictly one line out, one line back. `line` must hold no line feed of its own, or later
    // answers would no longer match their commands.
    std::string exchange(const std::string& line) {
        std::string request = line + "\n";
        for (std::size_t sent = 0; sent < request.size();) {
            // send() may take only part of the request, hence the loop. MSG_NOSIGNAL turns a write
            // to an ended simulator into an error return; a SIGPIPE would kill the test process.
            ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n < 0) {
                throw systemError("control send");
            }
            sent += static_cast<std::size_t>(n);
        }
        for (;;) {
            // Looks at buffered bytes before receiving, since one recv() can deliver part of a
            // line or more than one. With "ok 12\n" pending, `end` is 5: the answer is the first 5
            // characters, and 6 are erased to drop the line feed too.
            auto end = pending.find('\n');
            if (end != std::string::npos) {
                std::string answer = pending.substr(0, end);
                pending.erase(0, end + 1);
                return answer;
            }
            char buffer[65536];
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            // 0 means the simulator closed the connection; a negative value also covers the 30 s
            // receive time-out set in the constructor.
            if (n <= 0) {
                throw std::runtime_error("control channel closed while waiting for the answer to '" + line +
                                         "'");
            }
            pending.append(buffer, static_cast<std::size_t>(n));
        }
    }
};

std::filesystem::path SimulatedDataServer::executablePath() {
    const char* fromEnvironment = std::getenv("KELVOR_BINARY_DIR");
    const std::filesystem::path buildTree =
        fromEnvironment ? std::filesystem::path(fromEnvironment) : binaryDir();
    return buildTree / "DataServer" / "qoDataServer";
}

// The destructor does not run if this constructor throws, so each failure path below removes the
// work directory itself and, once they exist, releases the pipe and the child.
SimulatedDataServer::SimulatedDataServer(std::vector<std::string> extraArguments) : workDir_(makeWorkDir()) {
    const auto portFile = workDir_ / "port";
    const auto controlPortFile = workDir_ / "control-port";
    const auto logFile = workDir_ / "output.log";

    std::vector<std::string> arguments{
        executablePath().string(), "--port", "0", "--port-file", portFile.string(), "--control-port-file",
        controlPortFile.string(), "--exit-with-stdin"};
    // Test simulators answer no discovery unless a test asks: they would answer each other's clients.
    if (std::find(extraArguments.begin(), extraArguments.end(), "--discovery-port") == extraArguments.end()) {
        arguments.insert(arguments.end(), {"--discovery-port", "0"});
    }
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    // These pointers refer to the strings in `arguments`, which must not change or go away before
    // posix_spawn() has returned. The list has to end with a null pointer.
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    // The simulator's standard input is a pipe whose writing end only this process holds: when the test
    // dies, even by a crash or SIGKILL, the pipe closes and the simulator (--exit-with-stdin) ends too.
    int parentPipe[2];
    if (::pipe2(parentPipe, O_CLOEXEC) != 0) {
        std::filesystem::remove_all(workDir_);
        throw systemError("pipe2");
    }
    parentPipe_ = parentPipe[1];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // The actions run in the order they are added. Duplicating stdout after it was opened makes
    // both streams share one file offset, so neither overwrites the other's lines; the pipe must
    // reach stdin before the closing action below removes its original descriptor.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, parentPipe[0], STDIN_FILENO);
    // Nothing else of the test's: a pipe that the test waits on must not stay open in the simulator.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(parentPipe[0]);
    // posix_spawn() returns the error number directly, so the message uses `spawned` and not
    // errno.
    if (spawned != 0) {
        pid_ = -1;
        closeParentPipe();
        std::filesystem::remove_all(workDir_);
        throw std::runtime_error("cannot start " + arguments[0] + ": " + std::strerror(spawned));
    }

    // Gives 0 while the file is missing, empty or not a number; the loop below takes 0 as "not
    // written yet".
    auto readPort = [](const std::filesystem::path& file) -> std::uint16_t {
        std::ifstream in(file);
        unsigned value = 0;
        return (in >> value) ? static_cast<std::uint16_t>(value) : 0;
    };
    const auto deadline = std::chrono::steady_clock::now() + startTimeout * timeScale();
    while (port_ == 0 || controlPort_ == 0) {
        port_ = readPort(portFile);
        controlPort_ = readPort(controlPortFile);
        if (port_ != 0 && controlPort_ != 0) {
            break;
        }
        int status = 0;
        // With WNOHANG the result is 0 while the child runs. Getting its pid back means it has
        // ended and is now reaped, so pid_ is cleared to keep stop() from signalling a number the
        // system may reuse.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            closeParentPipe();
            // The log lies in the work directory, so it is read before the directory goes.
            std::string output = log();
            std::filesystem::remove_all(workDir_);
            throw std::runtime_error("the simulator ended before listening:\n" + output);
        }
        if (std::chrono::steady_clock::now() > deadline) {
            std::string output = log();
            stop();
            std::filesystem::remove_all(workDir_);
            throw std::runtime_error("the simulator did not write its port files in time:\n" + output);
        }
        std::this_thread::sleep_for(5ms);
    }
    try {
        control_ = std::make_unique<ControlChannel>(controlPort_);
    } catch (...) {
        stop();
        std::filesystem::remove_all(workDir_);
        throw;
    }
}

SimulatedDataServer::~SimulatedDataServer() {
    control_.reset();
    stop();
    std::error_code ignored;
    // The overload with an error code does not throw on a failed removal, which in a destructor
    // would end the test process.
    std::filesystem::remove_all(workDir_, ignored);
}

std::string SimulatedDataServer::log() const {
    return readFile(workDir_ / "output.log");
}

// Searches the whole log each time, so text written before the call counts as well. The search
// comes before the deadline check, so even a zero time-out looks once.
bool SimulatedDataServer::waitForLog(const std::string& text, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (log().find(text) != std::string::npos) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
}

int SimulatedDataServer::stop() {
    // No child is left to signal or reap, so the stored status is returned. It is the raw value
    // from waitpid(), to be read with WIFEXITED and its relatives.
    if (pid_ <= 0) {
        return waitStatus_;
    }
    control_.reset();
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    for (;;) {
        pid_t done = ::waitpid(pid_, &waitStatus_, WNOHANG);
        // An error other than EINTR, such as ECHILD, means there is nothing left to wait for.
        if (done == pid_ || (done < 0 && errno != EINTR)) {
            break;
        }
        // SIGKILL cannot be caught or ignored, so the wait after it can block without a limit of
        // its own.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &waitStatus_, 0);
            break;
        }
        std::this_thread::sleep_for(2ms);
    }
    pid_ = -1;
    closeParentPipe();
    return waitStatus_;
}

void SimulatedDataServer::closeParentPipe() {
    // Closing and then storing -1 lets this run more than once without closing a descriptor number
    // that has since been reused.
    if (parentPipe_ >= 0) {
        ::close(parentPipe_);
        parentPipe_ = -1;
    }
}

// "ok" gives an empty string and "ok 12" gives "12". Everything else throws, including a word that
// merely begins with "ok", because the blank is part of the comparison.
std::string SimulatedDataServer::control(const std::string& line) {
    if (!control_) {
        throw std::runtime_error("the simulator is not running");
    }
    std::string answer = control_->exchange(line);
    if (answer == "ok") {
        return {};
    }
    if (answer.rfind("ok ", 0) == 0) {
        return answer.substr(3);
    }
    throw std::runtime_error("simulator refused '" + line + "': " + answer);
}

void SimulatedDataServer::send(const std::vector<std::uint8_t>& bytes) {
    control("send " + toHex(bytes));
}
void SimulatedDataServer::resetConnection() {
    control("reset");
}
void SimulatedDataServer::closeConnection() {
    control("close");
}
void SimulatedDataServer::sendBadLength() {
    control("badlength");
}
void SimulatedDataServer::setNode(const std::string& path, const std::string& value) {
    control("node " + path + " " + value);
}

void SimulatedDataServer::chunkWrites(std::size_t bytesPerWrite, std::chrono::milliseconds pause) {
    control("chunk " + std::to_string(bytesPerWrite) + " " + std::to_string(pause.count()));
}

void SimulatedDataServer::splitNextWrite(const std::vector<std::size_t>& offsets,
                                         std::chrono::milliseconds pause) {
    // The pause goes first, then the offsets in the order given: {4, 10} with 2 ms becomes "split
    // 2 4 10".
    std::string line = "split " + std::to_string(pause.count());
    for (std::size_t offset : offsets) {
        line += " " + std::to_string(offset);
    }
    control(line);
}

void SimulatedDataServer::stall() {
    control("stall");
}
void SimulatedDataServer::resume() {
    control("resume");
}
void SimulatedDataServer::replyNextWithType(std::uint16_t type) {
    control("replytype " + std::to_string(type));
}
void SimulatedDataServer::replyNextWithError(std::uint16_t resultCode) {
    control("replyerror " + std::to_string(resultCode));
}
void SimulatedDataServer::dropNextReply() {
    control("dropreply");
}
void SimulatedDataServer::invertNextTimestamp(const std::string& path) {
    control("invert " + path);
}
void SimulatedDataServer::refuseNextVectorBlock() {
    control("refusevector");
}

std::vector<std::uint8_t> SimulatedDataServer::received(std::size_t atLeast,
                                                        std::chrono::milliseconds timeout) {
    // The simulator does the waiting and answers afterwards, so `timeout` should stay well under
    // the control connection's 30 s receive limit, or exchange() throws first. Asking for 12 bytes
    // within 5 s sends "received 12 5000".
    return fromHex(control("received " + std::to_string(atLeast) + " " + std::to_string(timeout.count())));
}

void SimulatedDataServer::clearReceived() {
    control("clearreceived");
}

std::size_t SimulatedDataServer::sessionsAccepted(std::size_t atLeast, std::chrono::milliseconds timeout) {
    // Waits in the simulator as received() does, with the same limit. std::stoul throws if the
    // answer carries no number.
    return std::stoul(control("sessions " + std::to_string(atLeast) + " " + std::to_string(timeout.count())));
}

}  // namespace kelvor::test
