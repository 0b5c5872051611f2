#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kelvor::test {

/// Runs the simulated data server ($KELVOR_BINARY_DIR/DataServer/qoDataServer) as a child process for
/// one test and talks to its control channel.
///
/// The constructor spawns the simulator with
///     --port 0 --port-file F --control-port-file G --exit-with-stdin  <extra arguments...>
/// waits until both port files exist (at most `startTimeout` times the build's timeScale()), opens the control connection and
/// returns. The destructor stops the process (SIGTERM, then SIGKILL after a short grace time) and reaps
/// it. A test process that dies without it still takes the simulator along: the simulator's standard
/// input is a pipe that only this process can write to. Everything the simulator writes to stdout/stderr is captured in a file (see `log`).
///
/// Useful extra arguments of the simulator (see `qoDataServer --help` for all):
///     --device FAMILY[:OPTION,OPTION...][@SERIAL]   add an instrument (repeatable). FAMILY is a device
///                                                  type such as KX2LI, JXR, RQ; without any --device
///                                                  one KX2LI instrument named `defaultSerial` is served.
///     --hello current|legacy                        server generation named in the hello line
///     --revision N                                  revision number in the hello line
///     --hello-line TEXT                             the exact hello line (without line feed)
///
/// Scripted control. Every call below is one text line on the control channel; the simulator answers
/// one line, "ok" (optionally followed by a blank and data) or "error <text>"; an error answer raises
/// std::runtime_error with that text. Commands act on the newest live client connection ("the client").
/// Commands that arm a fault for a later message (the ones named "...Next..." and the write splitting)
/// are kept when no client is connected and then apply to the next client accepted. Commands that act
/// at once (send, reset, close, badLength) need a live client.
class SimulatedDataServer {
public:
    static constexpr const char* defaultSerial = "dev1001";
    // A sanitized simulator on a machine busy with other builds took over 10 s to listen; one that ended is
    // reported at once, so a wide limit costs nothing. The wait is this times the build's timeScale().
    static constexpr std::chrono::milliseconds startTimeout{60000};

    explicit SimulatedDataServer(std::vector<std::string> extraArguments = {});
    ~SimulatedDataServer();

    SimulatedDataServer(const SimulatedDataServer&) = delete;
    SimulatedDataServer& operator=(const SimulatedDataServer&) = delete;

    /// Path of the simulator executable: $KELVOR_BINARY_DIR/DataServer/qoDataServer (environment
    /// variable first, then the build tree this test was built in, `binaryDir()`).
    static std::filesystem::path executablePath();

    /// The data-server port on 127.0.0.1.
    std::uint16_t port() const { return port_; }
    /// The control port on 127.0.0.1 (one text command per line).
    std::uint16_t controlPort() const { return controlPort_; }
    pid_t pid() const { return pid_; }
    /// Everything the simulator has written to stdout and stderr so far (its log lines).
    std::string log() const;
    /// Waits (at most `timeout`) until the captured log contains `text`; true when it does.
    bool waitForLog(const std::string& text,
                    std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

    /// Stops the simulator (SIGTERM; SIGKILL when it has not ended after 5 s), reaps it and returns its
    /// wait status. Calling it again returns the same status. The destructor calls it.
    int stop();

    /// Sends one raw control line and returns the data after "ok" (empty when there is none).
    std::string control(const std::string& line);

    // --- acting at once on the client --------------------------------------------------------------
    /// Writes these bytes to the client as they are (control: "send <hex>").
    void send(const std::vector<std::uint8_t>& bytes);
    /// Resets the client connection (RST, control: "reset").
    void resetConnection();
    /// Closes the client connection in order (FIN, control: "close").
    void closeConnection();
    /// Writes a frame whose total length is impossible (below 12), control: "badlength".
    void sendBadLength();
    /// Makes the simulator change a node on its own, as the instrument would (control: "node PATH VALUE";
    /// the value is parsed by the node's type). Subscribers get the event.
    void setNode(const std::string& path, const std::string& value);

    // --- shaping later output --------------------------------------------------------------------
    /// From now on every write to the client goes out in pieces of at most `bytesPerWrite` bytes with
    /// `pause` between pieces; 0 switches back to whole writes (control: "chunk N PAUSE_MS").
    void chunkWrites(std::size_t bytesPerWrite,
                     std::chrono::milliseconds pause = std::chrono::milliseconds(2));
    /// The next write to the client is cut at these byte offsets, `pause` between the pieces
    /// (control: "split PAUSE_MS OFFSET...").
    void splitNextWrite(const std::vector<std::size_t>& offsets,
                        std::chrono::milliseconds pause = std::chrono::milliseconds(2));
    /// Stops all output to the client (replies and events are held back) until `resume`
    /// (control: "stall", "resume"). Held-back output is sent on resume.
    void stall();
    void resume();

    // --- faults on the next reply or event ----------------------------------------------------------
    /// The next reply goes out with this message type instead of its own (control: "replytype TYPE").
    void replyNextWithType(std::uint16_t type);
    /// The next request is answered with the error reply (type 16) and this result code
    /// (control: "replyerror CODE").
    void replyNextWithError(std::uint16_t resultCode);
    /// The next request gets no reply at all (control: "dropreply").
    void dropNextReply();
    /// The next streamed sample of this path carries a time stamp lower than the previous one
    /// (control: "invert PATH").
    void invertNextTimestamp(const std::string& path);
    /// The next vector write block is refused (control: "refusevector").
    void refuseNextVectorBlock();

    // --- what the simulator received ------------------------------------------------------------------
    /// The bytes received from the client since its connection or the last `clearReceived`, the
    /// protocol line included. Waits (at most `timeout`) until at least `atLeast` bytes are there
    /// (control: "received MIN TIMEOUT_MS").
    std::vector<std::uint8_t> received(std::size_t atLeast = 0,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(5));
    /// Forgets the bytes received so far (control: "clearreceived").
    void clearReceived();
    /// Number of client connections accepted so far, after waiting (at most `timeout`) until there are at
    /// least `atLeast` (control: "sessions MIN TIMEOUT_MS").
    std::size_t sessionsAccepted(std::size_t atLeast = 0,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    struct ControlChannel;

    std::filesystem::path workDir_;
    void closeParentPipe();

    pid_t pid_ = -1;
    int parentPipe_ = -1;  // writing end of the simulator's standard input
    int waitStatus_ = 0;
    std::uint16_t port_ = 0;
    std::uint16_t controlPort_ = 0;
    std::unique_ptr<ControlChannel> control_;
};

}  // namespace kelvor::test
