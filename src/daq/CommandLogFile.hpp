#pragma once

#include "daq/LogCommand.hpp"

#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>

namespace kelvor {

// The API command log of a session: one file that the session's connection writes and, through the same
// object, the connections its modules open, so that a module's own traffic stands in the session's log.
// `mutex_` (a leaf) guards every field: the file, the last line, the mask, the style and the suspension.
class CommandLogFile {
public:
    CommandLogFile();
    CommandLogFile(const CommandLogFile&) = delete;
    CommandLogFile& operator=(const CommandLogFile&) = delete;

    // Opens the file on the first call; every call sets the mask.
    void open(std::uint32_t flags, const std::string& fileName);
    void suspend();
    void resume();
    // 0 telnet, 1 matlab, 2 python; another number raises and keeps the style.
    void setStyle(std::uint32_t style);
    // A finished line of a module handle's log, whatever the mask; true when it reached the file.
    bool writeLine(const std::string& line);
    // The last line the session's own calls wrote; empty afterwards.
    std::string takeLastLine();

    // One call; `remembered` makes it the last line (the session's own calls, not a module's).
    template <typename... Args>
    void log(bool remembered, const Args&... args) {
        std::lock_guard lock(mutex_);
        command_.lastLine = remembered ? &lastLine_ : &unrememberedLine_;
        command_.log(args...);
        command_.lastLine = &lastLine_;
    }

private:
    std::mutex mutex_;
    std::ofstream file_;
    std::string lastLine_;
    std::string unrememberedLine_;
    LogCommand command_;
    bool fileOpen_ = false;
};

}  // namespace kelvor
