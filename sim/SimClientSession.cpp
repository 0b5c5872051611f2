/*
 * Serves one TCP client of the simulated server: it sends the hello line, checks the client's
 * protocol line, cuts the bytes that follow into frames for the host and writes replies and events
 * back. Input runs as a chain, read() to consume() to read(); output runs as another, enqueue() to
 * pump() to writeNext(), with writing_ keeping it to one write at a time. Both chains hold the
 * session through shared_from_this(), so a shared_ptr must own it before start(). close() clears
 * open_ first, and the read and write handlers test that flag before they touch anything else.
 */
#include "sim/SimClientSession.hpp"

#include "base/Logging.hpp"
#include "sim/SimValueEncoding.hpp"

#include <boost/asio/write.hpp>

#include <poll.h>

#include <algorithm>
#include <regex>

namespace kelvor {

namespace asio = boost::asio;

namespace {

// Makes client bytes fit for one log line: 80 at most, and a control or non-ASCII byte, a newline
// included, becomes '?'.
std::string printable(const std::uint8_t* bytes, std::size_t size) {
    std::string text;
    for (std::size_t i = 0; i < std::min<std::size_t>(size, 80); ++i) {
        const char c = static_cast<char>(bytes[i]);
        // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it
        // is unsigned they fail the second.
        text += (c >= 0x20 && c < 0x7f) ? c : '?';
    }
    return text;
}

}  // namespace

SimClientSession::SimClientSession(asio::ip::tcp::socket socket, std::uint64_t id, std::string helloLine,
                                   SimSessionHost& host, SimFaults faults)
    : socket_(std::move(socket)),
      pauseTimer_(socket_.get_executor()),
      id_(id),
      helloLine_(std::move(helloLine)),
      host_(host),
      faults_(std::move(faults)),
      readBuffer_(64 * 1024) {
    boost::system::error_code ignored;
    const auto remote = socket_.remote_endpoint(ignored);
    peer_ = remote.address().to_string() + ":" + std::to_string(remote.port());
    // Without this, small writes could be held back and merged, which would blur the pieces that
    // the split and chunk faults make.
    socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
}

// Queues the hello before the first read, so it precedes every reply. This cannot move into the
// constructor, as shared_from_this() needs an owner.
void SimClientSession::start() {
    QO_LOG(logging::info) << "Session " << id_ << ": client " << peer_ << " connected.";
    std::string hello = helloLine_ + "\n";
    sendRaw(std::vector<std::uint8_t>(hello.begin(), hello.end()));
    read();
}

void SimClientSession::read() {
    socket_.async_read_some(
        asio::buffer(readBuffer_),
        [self = shared_from_this()](const boost::system::error_code& error, std::size_t bytes) {
            // close() cancels the pending read, which still completes, with an error; leaving here
            // keeps that from being logged as a disconnect by the client.
            if (!self->open_) {
                return;
            }
            if (error) {
                // Bytes left over at end of file belong to an unfinished message or protocol line;
                // with none left, the end is an ordinary disconnect.
                const std::size_t pending = self->input_.size() - self->inputStart_;
                if (error == asio::error::eof && pending > 0) {
                    self->close("the connection ended inside a message (" + std::to_string(pending) +
                                " bytes of a truncated message)");
                } else {
                    QO_LOG(logging::info) << "Session " << self->id_ << ": client " << self->peer_
                                          << " disconnected (" << error.message() << ").";
                    self->close("");
                }
                return;
            }
            // The limit is tested before appending, so the record can pass maxRecorded by less
            // than one read buffer (64 KiB).
            if (self->received_.size() < maxRecorded) {
                self->received_.insert(self->received_.end(), self->readBuffer_.begin(),
                                       self->readBuffer_.begin() + static_cast<std::ptrdiff_t>(bytes));
            }
            self->input_.insert(self->input_.end(), self->readBuffer_.begin(),
                                self->readBuffer_.begin() + static_cast<std::ptrdiff_t>(bytes));
            self->consume();
            // Bad input or a handler may have closed the session inside consume().
            if (self->open_) {
                self->read();
            }
        });
}

// Requests may arrive in the same read as the protocol line, so a finished handshake goes straight
// on to them.
void SimClientSession::consume() {
    if (!handshakeDone_ && !readProtocolLine()) {
        return;
    }
    readRequests();
    // Used bytes are only skipped by inputStart_. They are erased when nothing is left or more
    // than 1 MiB has been used, so that small requests don't each shift the rest of the buffer.
    if (inputStart_ == input_.size()) {
        input_.clear();
        inputStart_ = 0;
    } else if (inputStart_ > (1u << 20)) {
        input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(inputStart_));
        inputStart_ = 0;
    }
}

// Returns true once the line is accepted. Without a newline it waits for more input, up to 1024
// bytes; the 1025th closes the session.
bool SimClientSession::readProtocolLine() {
    const auto begin = input_.begin() + static_cast<std::ptrdiff_t>(inputStart_);
    const auto end = std::find(begin, input_.end(), std::uint8_t{'\n'});
    if (end == input_.end()) {
        if (static_cast<std::size_t>(input_.end() - begin) > maxProtocolLine) {
            close("no protocol line within " + std::to_string(maxProtocolLine) + " bytes");
        }
        return false;
    }
    const std::string line(begin, end);
    inputStart_ += line.size() + 1;
    // The whole line must match, so a carriage return before the newline is refused.
    static const std::regex protocol("proto bin( 0| r[0-9]+| v4 r[0-9]+)?");
    std::smatch match;
    if (!std::regex_match(line, match, protocol)) {
        close("unknown protocol line '" +
              printable(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()) + "'");
        return false;
    }
    // A group that took no part gives an empty string. "proto bin" and "proto bin r12" thus give
    // level 1, "proto bin 0" gives 0 and "proto bin v4 r3" gives 4.
    const std::string form = match[1].str();
    apiLevel_ = form == " 0" ? 0 : form.rfind(" v4", 0) == 0 ? 4 : 1;
    handshakeDone_ = true;
    // Going through answer() lets an armed request fault hit the handshake too.
    answer(0, [this] { reply(SimFrameBuilder(simtype::handshakeAck, 0).finish()); });
    return open_;
}

// Returns true when the rest is not yet a whole frame, false when the session closed. The total
// length at byte 4 counts the header as well.
bool SimClientSession::readRequests() {
    while (open_) {
        const std::size_t available = input_.size() - inputStart_;
        if (available < frameHeaderSize) {
            return true;
        }
        const std::uint8_t* at = input_.data() + inputStart_;
        const auto type = readLittleEndian<std::uint16_t>(at);
        const auto total = readLittleEndian<std::uint32_t>(at + 4);
        // A frame of a path type that is only a header has no path length to read.
        const bool hasPath = frameTypeHasPath(type) && total != frameHeaderSize;
        // Checked before waiting for the body: a total below the header size would make
        // request.size wrap around, and a huge one would keep the session buffering.
        if (total < frameHeaderSize || total > maxFrameLength || (hasPath && total < frameHeaderSize + 2)) {
            close("impossible message length " + std::to_string(total) + " in a message of type " +
                  std::to_string(type) + " (bytes '" + printable(at, available) + "')");
            return false;
        }
        if (available < total) {
            return true;
        }
        SimRequest request;
        request.type = type;
        request.reference = readLittleEndian<std::uint16_t>(at + 8);
        request.payload = at + frameHeaderSize;
        request.size = total - frameHeaderSize;
        if (hasPath) {
            const auto pathLength = readLittleEndian<std::uint16_t>(request.payload);
            // The length field itself takes 2 bytes. With request.size 10 a path of 8 fits and
            // leaves an empty payload, while 9 closes the session.
            if (std::size_t{pathLength} + 2 > request.size) {
                close("path of " + std::to_string(pathLength) + " bytes in a message of " +
                      std::to_string(total) + " bytes");
                return false;
            }
            request.path.assign(reinterpret_cast<const char*>(request.payload + 2), pathLength);
            request.payload += 2 + pathLength;
            request.size -= 2 + pathLength;
        }
        // The request is handled before the buffer moves: its payload points into it.
        try {
            answer(request.reference, [&] { host_.handleRequest(*this, request); });
        } catch (const SimProtocolError& error) {
            close(std::string("malformed request: ") + error.what());
            return false;
        }
        inputStart_ += total;
    }
    return false;
}

// Request faults work once: std::exchange disarms each as it is taken. An armed replyError skips
// the handler, so the request has no effect, and leaves the other two armed for the next one.
void SimClientSession::answer(std::uint16_t reference, const std::function<void()>& handle) {
    current_ = {};
    if (faults_.replyError) {
        const auto code = *std::exchange(faults_.replyError, std::nullopt);
        reply(SimFrameBuilder(simtype::error, reference).put<std::uint16_t>(code).finish());
        return;
    }
    // With dropReply the handler still runs and its effects stay; only its replies vanish.
    current_.drop = std::exchange(faults_.dropReply, false);
    current_.replyType = std::exchange(faults_.replyType, std::nullopt);
    handle();
    current_ = {};
}

void SimClientSession::reply(const SimFrame& frame) {
    if (current_.drop) {
        return;
    }
    if (current_.replyType) {
        // Changes a copy, since a frame is shared and may be in use elsewhere. The exchange
        // empties replyType, so only the first frame of an answer gets the wrong type.
        auto changed = std::make_shared<std::vector<std::uint8_t>>(*frame);
        writeLittleEndian<std::uint16_t>(changed->data(), *std::exchange(current_.replyType, std::nullopt));
        enqueue(std::move(changed));
        return;
    }
    enqueue(frame);
}

void SimClientSession::event(const SimNode& node, const SimFrame& frame, bool stream) {
    if (!open_) {
        return;
    }
    // Only stream events may be lost; other events are queued however far the client lags.
    if (stream && !queue_.takesStream([this] { return takesNoMoreBytes(); })) {
        ++droppedEvents_;
        logDropped();
        return;
    }
    if (auto inverted = faults_.invertPaths.find(node.path); inverted != faults_.invertPaths.end()) {
        const auto offset = firstTimestampOffset(*frame);
        // A frame without a timestamp leaves the fault armed for a later event of this node.
        // Otherwise the time is halved, 1000 to 500, in a copy of the frame.
        if (offset >= 0) {
            faults_.invertPaths.erase(inverted);
            auto changed = std::make_shared<std::vector<std::uint8_t>>(*frame);
            const auto timestamp = readLittleEndian<std::uint64_t>(changed->data() + offset);
            writeLittleEndian<std::uint64_t>(changed->data() + offset, timestamp / 2);
            enqueue(std::move(changed));
            return;
        }
    }
    enqueue(frame);
}

void SimClientSession::sendRaw(std::vector<std::uint8_t> bytes) {
    enqueue(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)));
}

void SimClientSession::logDropped() {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastDropLog_ >= std::chrono::seconds(1)) {
        lastDropLog_ = now;
        QO_LOG(logging::warning) << "Session " << id_ << ": client " << peer_ << " does not keep up, "
                                 << droppedEvents_ << " stream events dropped so far.";
    }
}

// poll() with a zero timeout returns at once. Any result but "writable" counts as full, a failed
// poll included.
bool SimClientSession::takesNoMoreBytes() {
    if (faults_.stalled) {
        return true;
    }
    pollfd socketState{socket_.native_handle(), POLLOUT, 0};
    return ::poll(&socketState, 1, 0) != 1 || (socketState.revents & POLLOUT) == 0;
}

// Empty frames are left out, as they hold nothing to write.
void SimClientSession::enqueue(SimFrame frame) {
    if (!open_ || frame->empty()) {
        return;
    }
    queue_.push(std::move(frame));
    pump();
}

void SimClientSession::resume() {
    faults_.stalled = false;
    pump();
}

// writing_ stays set during a pause too, so frames queued meanwhile wait. A stall stops new
// writes, not the one under way.
void SimClientSession::pump() {
    if (open_ && !writing_ && !faults_.stalled && !queue_.empty()) {
        writeNext();
    }
}

void SimClientSession::writeNext() {
    const SimOutputQueue::Outgoing& front = queue_.messages().front();
    const std::size_t frontSize = front.frame->size();
    // Offsets are taken up only at the start of a frame, and once. For 40 bytes and offsets 30, 0,
    // 12, 12, 50 the plan is 12, 30: pieces of 12 and 18 bytes, then the last 10 by the branches
    // below.
    if (front.offset == 0 && splitPlan_.empty() && !faults_.splitOffsets.empty()) {
        for (std::size_t offset : std::exchange(faults_.splitOffsets, {})) {
            if (offset > 0 && offset < frontSize) {
                splitPlan_.push_back(offset);
            }
        }
        std::sort(splitPlan_.begin(), splitPlan_.end());
        splitPlan_.erase(std::unique(splitPlan_.begin(), splitPlan_.end()), splitPlan_.end());
    }
    std::vector<asio::const_buffer> buffers;
    std::chrono::milliseconds pause{0};
    if (!splitPlan_.empty()) {
        buffers.emplace_back(front.frame->data() + front.offset, splitPlan_.front() - front.offset);
        pause = faults_.splitPause;
    } else if (faults_.chunkBytes > 0) {
        buffers.emplace_back(front.frame->data() + front.offset,
                             std::min(faults_.chunkBytes, frontSize - front.offset));
        pause = faults_.chunkPause;
    } else {
        // Joins up to 64 frames in one write. The 4 MiB limit is tested before adding, so a bigger
        // frame still goes whole. The buffers point into queued frames, which must stay there
        // until written().
        std::size_t total = 0;
        for (const auto& message : queue_.messages()) {
            if (buffers.size() == 64 || total >= (4u << 20)) {
                break;
            }
            buffers.emplace_back(message.frame->data() + message.offset,
                                 message.frame->size() - message.offset);
            total += message.frame->size() - message.offset;
        }
    }
    writing_ = true;
    asio::async_write(
        socket_, buffers,
        [self = shared_from_this(), pause](const boost::system::error_code& error, std::size_t bytes) {
            if (!self->open_) {
                return;
            }
            if (error) {
                QO_LOG(logging::info)
                    << "Session " << self->id_ << ": write failed (" << error.message() << ").";
                self->close("");
                return;
            }
            self->queue_.written(bytes);
            // A piece of a split write ends at the next split offset.
            if (!self->splitPlan_.empty()) {
                self->splitPlan_.erase(self->splitPlan_.begin());
            }
            if (pause.count() > 0) {
                self->pauseTimer_.expires_after(pause);
                self->pauseTimer_.async_wait([self](const boost::system::error_code&) {
                    self->writing_ = false;
                    self->pump();
                });
            } else {
                self->writing_ = false;
                self->pump();
            }
        });
}

// Works once; later calls return at the top. The host is told last, when the session is already
// shut.
void SimClientSession::close(const std::string& reason) {
    if (!open_) {
        return;
    }
    open_ = false;
    if (!reason.empty()) {
        QO_LOG(logging::error) << "Session " << id_ << ": client " << peer_ << ": " << reason
                               << " - closing the connection.";
    }
    boost::system::error_code ignored;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    pauseTimer_.cancel();
    queue_.clear();
    host_.sessionClosed(*this);
}

void SimClientSession::reset() {
    boost::system::error_code ignored;
    socket_.set_option(asio::socket_base::linger(true, 0), ignored);
    QO_LOG(logging::info) << "Session " << id_ << ": resetting the connection to " << peer_ << ".";
    // Must precede close(), whose shutdown would end the connection in order first.
    socket_.close(ignored);  // with a zero linger time the close sends a reset
    close("");
}

}  // namespace kelvor
