/*
 * Keeps several receives posted on the socket and hands their bytes to the framing engine in the
 * order of posting. A buffer's index moves from `pending_` to `ready_`; after processing, the
 * buffer is either free again or stays claimed until the messages that refer to it are done. The
 * size and number of receives follow the traffic. The caller repeats releaseConsumed, startReads
 * and harvest, and completions run only while the handle is run or polled.
 */
#include "client/ReadBufferPool.hpp"

#include "base/Exception.hpp"

#include <boost/asio/error.hpp>

#include <algorithm>
#include <chrono>

namespace kelvor {

namespace {

// The completion of one receive; its memory is the buffer's own, so a steady stream allocates nothing here.
struct ReadCompletion {
    using allocator_type = HandlerAllocator<ReadCompletion>;
    allocator_type get_allocator() const noexcept { return allocator_type(*memory); }

    // Only records the outcome; waitAsync later turns it into a byte count or an exception, so
    // nothing is thrown out of a completion.
    void operator()(const boost::system::error_code& error, std::size_t bytes) const {
        completion->finished = true;
        completion->bytesTransferred = bytes;
        completion->error = error;
    }

    std::shared_ptr<EventHandleTCPIP> completion;
    // A plain pointer into the buffer object, valid because the buffer's destructor waits for the
    // completion.
    HandlerMemory* memory;
};

bool isRemoteClose(const boost::system::error_code& error) {
    return error == boost::asio::error::eof || error == boost::asio::error::connection_reset;
}

}  // namespace

ReadBuffer_TCPIP::ReadBuffer_TCPIP(std::shared_ptr<HandleTCPIP> handle, std::size_t maximumSize)
    : maximumSize_(maximumSize),
      handle_(std::move(handle)),
      completion_(std::make_shared<EventHandleTCPIP>()) {}

// A receive in progress writes into `storage` and its handler lies in `handlerMemory_`, so neither
// may be freed before the completion has run.
ReadBuffer_TCPIP::~ReadBuffer_TCPIP() {
    while (pending_ && !completion_->finished) {
        handle_->runOneFor(std::chrono::milliseconds(5));
    }
}

// Always returns false: the outcome is known only later, through the completion.
bool ReadBuffer_TCPIP::readAsync(std::size_t size) {
    if (pending_) {
        BOOST_THROW_EXCEPTION(QOIOException("Transfer is still pending!"));
    }
    if (size > maximumSize_) {
        BOOST_THROW_EXCEPTION(QOIOException("Requested a too large data package."));
    }
    fill = size;
    if (storage.size() < size) {
        storage.resize(size);
    } else if (storage.size() > size) {
        // Shrinking with resize() would keep the old capacity, so a new, smaller vector takes its
        // place and the memory is really given back.
        std::vector<std::uint8_t>(size).swap(storage);
    }
    readPosition = 0;
    completion_->reset();
    handle_->socket.async_read_some(boost::asio::buffer(storage.data(), std::min(size, storage.size())),
                                    ReadCompletion{completion_, &handlerMemory_});
    pending_ = true;
    return false;
}

// Polls at most once and does not block, so it is to be called on a finished receive, as harvest
// does after headFinished().
void ReadBuffer_TCPIP::waitAsync() {
    if (pending_) {
        pending_ = false;
        if (!completion_->finished) {
            handle_->pollHandlers();
        }
    }
    const boost::system::error_code error = completion_->error;
    if (!error) {
        fill = completion_->bytesTransferred;
        readPosition = 0;
        return;
    }
    clear();
    if (isRemoteClose(error)) {
        BOOST_THROW_EXCEPTION(QOIOConnectionResetException("Remote error " + std::to_string(error.value()) +
                                                           " during waitAsync() of read."));
    }
    BOOST_THROW_EXCEPTION(
        QOIOInternalException("Read error " + std::to_string(error.value()) + " during waitAsync()."));
}

ReadBufferPool::ReadBufferPool(const ReceiveLimits& limits)
    : pending_(limits.mostInFlight + 1),
      ready_(limits.mostInFlight + 1),
      limits_(limits),
      receiveSize_(limits.smallestReceive),
      inFlight_(limits.fewestInFlight) {}

void ReadBufferPool::enqueue(IndexQueue& queue, std::size_t index) {
    // More buffers than receives in flight exist while messages still hold some.
    if (queue.full()) {
        // Grown before the push, for example from 5 to 11; the added 1 lets even a capacity of 0
        // grow.
        queue.set_capacity(2 * queue.capacity() + 1);
    }
    queue.push_back(index);
}

// The place in `pending_` is also the place in the byte stream, because receives on one socket are
// filled in the order in which they were posted.
void ReadBufferPool::post(std::size_t index) {
    enqueue(pending_, index);
    buffers_[index]->readAsync(receiveSize_);
    states_[index] = Pending;
}

void ReadBufferPool::startReads() {
    for (std::size_t index = 0; index < buffers_.size() && pending_.size() < inFlight_; ++index) {
        if (isFree(states_[index])) {
            post(index);
        }
    }
    while (pending_.size() < inFlight_) {
        buffers_.push_back(std::make_shared<ReadBuffer_TCPIP>(handle_, limits_.largestReceive));
        states_.push_back(Initial);
        post(buffers_.size() - 1);
    }
}

std::size_t ReadBufferPool::storageBytes() const {
    std::size_t bytes = 0;
    for (const auto& buffer : buffers_) {
        // Counts the capacity, since that is the memory held, whatever the current size.
        bytes += buffer->storage.capacity();
    }
    return bytes;
}

// Raises the size first and the number second. With limits of 16 to 64 KiB and 2 to 4 receives,
// four full receives in turn lead to 32 KiB, 64 KiB, 3 receives and 4 receives; shrink() takes the
// same steps backwards.
void ReadBufferPool::grow() {
    if (receiveSize_ < limits_.largestReceive) {
        receiveSize_ = std::min(2 * receiveSize_, limits_.largestReceive);
    } else if (inFlight_ < limits_.mostInFlight) {
        ++inFlight_;
    }
}

void ReadBufferPool::shrink() {
    if (inFlight_ > limits_.fewestInFlight) {
        --inFlight_;
    } else if (receiveSize_ > limits_.smallestReceive) {
        receiveSize_ = std::max(receiveSize_ / 2, limits_.smallestReceive);
    }
    // Idle buffers give their memory back now; those in use do when they are posted again.
    for (std::size_t index = 0; index < buffers_.size(); ++index) {
        if (isFree(states_[index]) && buffers_[index]->storage.size() > receiveSize_) {
            std::vector<std::uint8_t>().swap(buffers_[index]->storage);
        }
    }
}

// Called once per harvest; only an unbroken run of quiet harvests leads to a shrink, as a busy one
// restarts the count.
void ReadBufferPool::noteRead(bool busy) {
    if (busy) {
        quietReads_ = 0;
        return;
    }
    if (++quietReads_ >= limits_.quietReadsBeforeShrink) {
        quietReads_ = 0;
        shrink();
    }
}

// Looks at the oldest receive only: a later one that has finished must wait, because its bytes
// follow those of the head.
bool ReadBufferPool::headFinished() const {
    return !pending_.empty() && buffers_[pending_.front()]->finished();
}

void ReadBufferPool::harvest(StateEngineRD_SessionRaw& engine, MessageQueue& messages) {
    if (!pending_.empty() && !headFinished()) {
        handle_->pollHandlers();
    }
    bool busy = false;
    while (headFinished()) {
        const std::size_t index = pending_.front();
        ReadBuffer_TCPIP& buffer = *buffers_[index];
        const std::size_t requested = buffer.storage.size();
        buffer.waitAsync();
        states_[index] = Received;
        pending_.pop_front();
        enqueue(ready_, index);
        // More than a quarter of the request counts as busy: of 65536 bytes, 16384 are quiet and
        // 16385 are busy. A completely filled buffer suggests that more data is waiting, hence the
        // growth.
        busy = busy || buffer.fill > requested / 4;
        if (buffer.fill == requested) {
            grow();
        }
    }
    noteRead(busy);
    // Only the last buffer can be dropped, since messages and queues refer to the others by index.
    // One spare is kept, and at most one buffer goes per harvest.
    if (buffers_.size() > inFlight_ + 1 && isFree(states_.back())) {
        buffers_.pop_back();
        states_.pop_back();
    }
    while (!ready_.empty()) {
        const std::size_t index = ready_.front();
        ReadBuffer_TCPIP& buffer = *buffers_[index];
        engine.process(buffer, messages, index);
        // A fill of 0 after processing frees the buffer at once; otherwise it stays claimed until
        // releaseConsumed gives it back.
        if (buffer.fill == 0) {
            releaseBuffer(engine, static_cast<std::uint16_t>(index));
        } else {
            states_[index] = Claimed;
        }
        ready_.pop_front();
    }
}

void ReadBufferPool::releaseBuffer(StateEngineRD_SessionRaw& engine, std::uint16_t index) {
    if (index < buffers_.size()) {
        buffers_[index]->clear();
        states_[index] = Free;
    } else {
        // Indexes beyond the pool's own buffers belong to the engine's temporary buffers.
        engine.temporaryBuffers().release(index);
    }
}

// Neighbouring messages with the same bufferIndex form a group, and their buffer is released only
// when the whole group is done. With indexes 3, 3, 4 and only the last message not done, buffer 3
// is released, its two messages are removed and the third becomes the front.
void ReadBufferPool::releaseConsumed(StateEngineRD_SessionRaw& engine, MessageQueue& messages) {
    if (messages.empty()) {
        return;
    }
    auto releaseGroup = [&](std::size_t first, std::size_t end) {
        for (std::size_t i = first; i < end; ++i) {
            const std::uint16_t flags = messages[i].flags;
            if ((flags & SessionRawSeqRD_t::flagDone) == 0 ||
                (flags & SessionRawSeqRD_t::flagReleased) != 0) {
                return;
            }
        }
        releaseBuffer(engine, messages[first].bufferIndex);
        for (std::size_t i = first; i < end; ++i) {
            // The mark keeps a buffer from being released twice while its messages wait behind an
            // unfinished one.
            messages[i].flags |= SessionRawSeqRD_t::flagReleased;
        }
    };
    std::size_t groupStart = 0;
    for (std::size_t i = 1; i < messages.size(); ++i) {
        if (messages[i].bufferIndex != messages[groupStart].bufferIndex) {
            releaseGroup(groupStart, i);
            groupStart = i;
        }
    }
    releaseGroup(groupStart, messages.size());
    // Messages leave from the front only, which lets a MessageCursor work out its shift from the
    // front's sequence number.
    while (!messages.empty() && (messages.front().flags & SessionRawSeqRD_t::flagReleased) != 0) {
        messages.pop_front();
    }
}

}  // namespace kelvor
