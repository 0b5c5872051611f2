/*
 * Queues framed messages and sends them in one gathered socket write. The cycle is transfer,
 * startWrite, waitAsync on the writer, then reset: the pieces point into entries_, so the entries
 * must stay untouched until the write was waited for. Completion handlers run when the I/O context
 * is run, as the wait does, and report through a shared record. A slow write first trips the
 * watchdog, then gets the rest of the write limit, and at last has its socket closed.
 */
#include "client/GatherBufferSessionRaw.hpp"

#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "client/SessionFraming.hpp"

#include <boost/asio/error.hpp>
#include <boost/asio/write.hpp>

#include <chrono>

namespace kelvor {

namespace {

constexpr const char* transferBufferFull =
    "Transfer buffer is full. Check capacity before transferring data.";

}  // namespace

bool WriteBuffer_TCPIP::writeAsync(const std::vector<boost::asio::const_buffer>& pieces) {
    if (pending_) {
        BOOST_THROW_EXCEPTION(QOIOException("Transfer is still pending!"));
    }
    completion_->reset();
    // async_write copies the piece list but not the bytes behind it. The handler holds its own
    // reference to the completion record, which therefore lives at least as long as the handler.
    boost::asio::async_write(
        handle_->socket, pieces,
        [completion = completion_](const boost::system::error_code& error, std::size_t bytes) {
            completion->finished = true;
            completion->bytesTransferred = bytes;
            completion->error = error;
        });
    pending_ = true;
    return false;
}

void WriteBuffer_TCPIP::waitAsync() {
    if (pending_) {
        // Cleared up front so that a raise below does not block the next writeAsync.
        pending_ = false;
        if (!completion_->finished) {
            // A write that is already done is picked up here without arming the timer.
            handle_->pollHandlers();
        }
        bool armed = false;
        while (!completion_->finished) {
            if (!armed) {
                handle_->watchdog.expires_after(handle_->timeouts.writeWatchdog);
                handle_->watchdog.async_wait([completion =
                                                  completion_](const boost::system::error_code& error) {
                    if (error == boost::asio::error::operation_aborted) {
                        return;
                    }
                    completion->timedOut = true;
                    if (!completion->finished) {
                        QO_LOG(logging::warning) << "Timeout is over but transfer is not marked as finished!";
                    }
                });
                armed = true;
            }
            // A context that has run out of work stays stopped, and without the restart run_one
            // would return at once.
            handle_->io.restart();
            handle_->io.run_one();
            if (completion_->timedOut) {
                waitPastWatchdog();
                break;
            }
        }
        if (!completion_->timedOut) {
            if (armed) {
                handle_->watchdog.cancel();
            } else if (timeoutLogged_) {
                QO_LOG(logging::error) << "Recovered from timeout during TCP write.";
                timeoutLogged_ = false;
            }
        }
    }
    // The error stays in the record until the next writeAsync, so a repeated wait with nothing
    // pending raises it again.
    const boost::system::error_code error = completion_->error;
    if (!error) {
        return;
    }
    if (error == boost::asio::error::connection_reset) {
        BOOST_THROW_EXCEPTION(QOIOConnectionResetException("Connection reset by peer."));
    }
    if (error == boost::asio::error::eof || error == boost::asio::error::broken_pipe ||
        error == boost::asio::error::timed_out) {
        BOOST_THROW_EXCEPTION(QOIOConnectionResetException(
            "Connection lost with error " + std::to_string(error.value()) + " during TCP write."));
    }
    BOOST_THROW_EXCEPTION(
        QOIOInternalException("Write error " + std::to_string(error.value()) + " during waitAsync()."));
}

void WriteBuffer_TCPIP::waitPastWatchdog() {
    if (!timeoutLogged_) {
        QO_LOG(logging::error) << "Timeout during TCP write.";
        timeoutLogged_ = true;
    }
    // The watchdog's share is already spent: a limit of 10000 ms with a watchdog of 1000 ms leaves
    // 9000 ms.
    const auto giveUp =
        std::chrono::steady_clock::now() + handle_->timeouts.writeLimit - handle_->timeouts.writeWatchdog;
    while (!completion_->finished && std::chrono::steady_clock::now() < giveUp) {
        handle_->runOneFor(std::chrono::milliseconds(5));
    }
    if (completion_->finished) {
        return;
    }
    QO_LOG(logging::error) << "TCP write did not finish within " << handle_->timeouts.writeLimit.count()
                           << " ms. Closing the connection.";
    boost::system::error_code ignored;
    handle_->socket.close(ignored);
    // Closing cancels the write, but its handler must still run before the buffers may be reused.
    while (!completion_->finished) {
        handle_->runOneFor(std::chrono::milliseconds(5));
    }
    // Replaces the handler's result so that waitAsync raises a lost connection, not an internal
    // error.
    completion_->error = boost::asio::error::timed_out;
}

// Reuses cleared vectors with their capacity. Growing entries_ can move them, so a returned
// reference holds only until the next call.
std::vector<std::uint8_t>& GatherBufferSessionRaw::nextEntry() {
    if (entries_.size() <= entryCount_) {
        entries_.resize(entryCount_ + 1);
    }
    std::vector<std::uint8_t>& entry = entries_[entryCount_++];
    entry.clear();
    return entry;
}

void GatherBufferSessionRaw::transfer(std::uint16_t type, std::uint16_t reference,
                                      std::vector<std::uint8_t>& payload) {
    if (entryCount_ >= maxEntries) {
        BOOST_THROW_EXCEPTION(QOIOException(transferBufferFull));
    }
    std::vector<std::uint8_t>& header = nextEntry();
    header.resize(frameHeaderSize);
    writeFrameHeader(header.data(), type, static_cast<std::uint32_t>(payload.size()), reference);
    byteCount_ += frameHeaderSize;
    if (payload.empty()) {
        return;
    }
    byteCount_ += payload.size();
    // The caller gets the emptied entry's storage in return, so the payload size has to be read
    // before this.
    nextEntry().swap(payload);
}

void GatherBufferSessionRaw::transfer(const std::uint8_t* bytes, std::uint32_t length) {
    if (entryCount_ >= maxEntries) {
        BOOST_THROW_EXCEPTION(QOIOException(transferBufferFull));
    }
    nextEntry().assign(bytes, bytes + length);
    byteCount_ += length;
}

void GatherBufferSessionRaw::reset() {
    pieces_.clear();
    entryCount_ = 0;
    byteCount_ = 0;
}

void GatherBufferSessionRaw::startWrite() {
    pieces_.clear();
    for (std::size_t i = 0; i < entryCount_; ++i) {
        pieces_.emplace_back(entries_[i].data(), entries_[i].size());
    }
    writer_.writeAsync(pieces_);
}

}  // namespace kelvor
