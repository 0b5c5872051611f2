/*
 * Puts one lock around each operation on the shared command log, so that calls from several
 * connections do not interleave.
 */
#include "daq/CommandLogFile.hpp"

#include "base/Exception.hpp"
#include "daq/LogFormaterTelnet.hpp"

#include <utility>

namespace kelvor {

// file_ and lastLine_ are declared before command_, so they already exist when it receives them.
CommandLogFile::CommandLogFile() : command_(file_, lastLine_, 0, std::make_unique<LogFormaterTelnet>()) {}

void CommandLogFile::open(std::uint32_t flags, const std::string& fileName) {
    std::lock_guard lock(mutex_);
    if (!fileOpen_) {
        // Existing content is discarded. Later calls ignore the file name, and a failed open
        // leaves the mask unchanged and can be retried.
        file_.open(fileName, std::ios::out | std::ios::trunc);
        if (!file_.is_open()) {
            BOOST_THROW_EXCEPTION(QOException("Cannot open log file."));
        }
        fileOpen_ = true;
    }
    command_.mask = flags;
}

// A counter lets suspensions nest, so each one needs its own resume.
void CommandLogFile::suspend() {
    std::lock_guard lock(mutex_);
    ++command_.suppressCount;
}

void CommandLogFile::resume() {
    std::lock_guard lock(mutex_);
    --command_.suppressCount;
}

void CommandLogFile::setStyle(std::uint32_t style) {
    std::lock_guard lock(mutex_);
    command_.updateStyle(style);
}

bool CommandLogFile::writeLine(const std::string& line) {
    std::lock_guard lock(mutex_);
    return command_.writeLine(line);
}

std::string CommandLogFile::takeLastLine() {
    std::lock_guard lock(mutex_);
    return std::exchange(lastLine_, {});
}

}  // namespace kelvor
