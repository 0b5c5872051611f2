#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory_resource>
#include <string>
#include <vector>

namespace kelvor {

// The binary frame of the data-server session, both directions:
//   offset 0 type (16), 2 reserved (16), 4 total length incl. header (32), 8 reference (16), 10 reserved
//   (16).
// Types that carry a path start their body with a 16-bit path length and the path bytes.
constexpr std::size_t frameHeaderSize = 12;
// Largest total length accepted from a peer; anything above is a broken or hostile stream.
constexpr std::uint32_t maxFrameLength = 256u * 1024u * 1024u;

// True for the message types whose body begins with a path (every type but the fixed path-less list).
bool frameTypeHasPath(std::uint16_t type);

// Writes the 12 header bytes for a message whose body has `bodyLength` bytes.
void writeFrameHeader(std::uint8_t* out, std::uint16_t type, std::uint32_t bodyLength,
                      std::uint16_t reference);

// One received message. `data` is borrowed from a read buffer or a temporary buffer (see `bufferIndex`).
struct SessionRawSeqRD_t {
    static constexpr std::uint16_t flagDone = 1;      // set by the consumer when `data` is no longer needed
    static constexpr std::uint16_t flagReleased = 2;  // set by the transport when the buffer went back

    std::uint16_t type = 0;
    std::uint32_t length = 0;
    std::uint16_t ref = 0;
    const std::uint8_t* data = nullptr;
    std::string path;
    std::uint16_t bufferIndex = 0;
    std::uint16_t flags = 0;
    std::uint64_t sequence = 0;

    bool isDone() const { return (flags & flagDone) != 0; }
    void markDone() { flags |= flagDone; }
};

// The received messages in arrival order. Give it a pool resource (std::pmr::unsynchronized_pool_resource)
// and a steady stream reuses the records' storage instead of allocating it.
using MessageQueue = std::pmr::deque<SessionRawSeqRD_t>;

// Bytes received into one buffer and how far the state engine has read them.
struct RawReadBuffer {
    std::vector<std::uint8_t> storage;
    std::size_t fill = 0;          // bytes received
    std::size_t readPosition = 0;  // next byte for the state engine

    void clear() {
        fill = 0;
        readPosition = 0;
    }
};

// Slots that hold payloads assembled from several read buffers; slot i has index temporaryBase + i.
class TemporaryBuffers {
public:
    static constexpr std::uint32_t temporaryBase = 0x8000;

    // Moves the bytes into a slot (the argument is left empty) and returns the slot's index.
    std::uint16_t swapIn(std::vector<std::uint8_t>& bytes);
    void release(std::uint16_t index);

    std::size_t slotCount() const { return slots_.size(); }
    bool slotInUse(std::size_t position) const { return !slots_[position].empty(); }
    const std::uint8_t* slotData(std::uint16_t index) const { return slots_[index - temporaryBase].data(); }

private:
    std::vector<std::vector<std::uint8_t>> slots_;
    std::size_t slotsInUse_ = 0;  // spares the walk for a free slot when there is none
};

// Cuts the received byte stream into messages. Whole messages inside one buffer are delivered as pointers
// into it; only payloads that straddle buffers are copied, into a temporary buffer.
// A framing error (impossible length) is logged and then raised as QOIOInternalException, and raised again
// by every later call: the stream cannot be resynchronised, so the session is over.
class StateEngineRD_SessionRaw {
public:
    void process(RawReadBuffer& buffer, MessageQueue& messages, std::uint64_t bufferIndex);

    TemporaryBuffers& temporaryBuffers() { return temporaryBuffers_; }

private:
    enum State : int {
        header = 0,
        headerContinued = 1,
        pathLengthLow = 2,
        pathLengthHigh = 3,
        path = 4,
        payload = 5
    };

    void evaluateHeader(const std::uint8_t* bytes, MessageQueue& messages);
    void readPathLengthHigh(std::uint8_t byte, MessageQueue& messages);
    void readPath(RawReadBuffer& buffer, MessageQueue& messages);
    void readPayload(RawReadBuffer& buffer, MessageQueue& messages);
    void deliver(MessageQueue& messages, std::uint32_t length, const std::uint8_t* data,
                 std::uint16_t bufferIndex);
    void deliverFromCurrentBuffer(MessageQueue& messages, std::uint32_t length, const std::uint8_t* data);
    std::uint32_t payloadLength() const;
    [[noreturn]] void fail(const std::string& message);

    int state_ = header;
    std::vector<std::uint8_t> headerAccumulator_;
    std::uint16_t type_ = 0;
    std::uint32_t totalLength_ = 0;
    std::uint16_t reference_ = 0;
    std::uint16_t pathLength_ = 0;
    std::string path_;
    std::vector<std::uint8_t> payloadAccumulator_;
    std::uint64_t collected_ = 0;
    std::uint64_t currentBufferIndex_ = 0;
    bool bufferClaimed_ = false;
    std::uint64_t sequence_ = 0;
    TemporaryBuffers temporaryBuffers_;
    std::string failure_;
};

}  // namespace kelvor
