#pragma once

#include "client/HandleTCPIP.hpp"
#include "client/HandlerMemory.hpp"
#include "client/ReceiveLimits.hpp"
#include "client/SessionFraming.hpp"

#include <boost/circular_buffer.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace kelvor {

// One receive buffer of a session. Several are posted on the socket at once; they fill in posting order.
class ReadBuffer_TCPIP : public RawReadBuffer {
public:
    ReadBuffer_TCPIP(std::shared_ptr<HandleTCPIP> handle, std::size_t maximumSize);
    ReadBuffer_TCPIP(const ReadBuffer_TCPIP&) = delete;
    ReadBuffer_TCPIP& operator=(const ReadBuffer_TCPIP&) = delete;
    // Waits for a receive still in flight (the socket is closed first, so it completes at once).
    ~ReadBuffer_TCPIP();

    // Starts one receive of up to `size` bytes; the storage takes exactly that size, so a buffer given
    // a smaller size than before frees its memory. Always false.
    bool readAsync(std::size_t size);
    // Takes the result of the finished receive; raises the transport error of a failed one.
    void waitAsync();

    bool finished() const { return completion_->finished; }

private:
    std::size_t maximumSize_;
    bool pending_ = false;
    std::shared_ptr<HandleTCPIP> handle_;
    std::shared_ptr<EventHandleTCPIP> completion_;
    HandlerMemory handlerMemory_;
};

// The read buffers of one session: keeps receives in flight (how many and how large the stream decides,
// within `ReceiveLimits`), feeds finished buffers to the state engine in posting order, and gives buffers
// back once every message cut from them is done. Buffers are made on the first read, not before.
class ReadBufferPool {
public:
    enum BufferState : std::uint32_t { Initial = 1, Free = 2, Pending = 16, Received = 32, Claimed = 64 };

    explicit ReadBufferPool(const ReceiveLimits& limits);
    ReadBufferPool(const ReadBufferPool&) = delete;
    ReadBufferPool& operator=(const ReadBufferPool&) = delete;

    void setHandle(std::shared_ptr<HandleTCPIP> handle) { handle_ = std::move(handle); }

    void releaseConsumed(StateEngineRD_SessionRaw& engine, MessageQueue& messages);
    void startReads();
    void harvest(StateEngineRD_SessionRaw& engine, MessageQueue& messages);
    void releaseBuffer(StateEngineRD_SessionRaw& engine, std::uint16_t index);

    // True when the oldest receive in flight has completed.
    bool headFinished() const;

    std::size_t bufferCount() const { return buffers_.size(); }
    BufferState state(std::size_t index) const { return states_[index]; }
    std::size_t receiveSize() const { return receiveSize_; }
    std::size_t receivesInFlight() const { return inFlight_; }
    // Bytes held by the buffers' storage.
    std::size_t storageBytes() const;

private:
    static bool isFree(BufferState state) { return (state & 0xF) != 0; }
    void post(std::size_t index);
    // One step up for a receive that came back full; one step down after a quiet run of reads.
    void grow();
    void shrink();
    // Counts the reads in which no receive came back a quarter full; steps down after a run of them.
    void noteRead(bool busy);

    std::vector<std::shared_ptr<ReadBuffer_TCPIP>> buffers_;
    std::vector<BufferState> states_;
    // Buffer indices in posting order. Rings, so that a steady stream allocates nothing here: a deque
    // allocated a block for every 64 indices that went through it.
    using IndexQueue = boost::circular_buffer<std::size_t>;
    static void enqueue(IndexQueue& queue, std::size_t index);
    IndexQueue pending_;
    IndexQueue ready_;
    std::shared_ptr<HandleTCPIP> handle_;
    ReceiveLimits limits_;
    std::size_t receiveSize_;
    std::size_t inFlight_;
    std::size_t quietReads_ = 0;
};

}  // namespace kelvor
