#pragma once

#include "base/Clock.hpp"
#include "sim/SimWire.hpp"

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>

namespace kelvor {

// The output of one client connection that waits to be written, oldest first, and the rule that keeps a
// slow client's backlog short: once the oldest message has waited longer than `maxAge` (or the queue holds
// more than `maxBytes`), stream events are not queued until the queue is written out. A client that falls
// behind then sees one gap in its streams instead of data that grows older and older; ending the drop only
// when the queue is empty keeps it one gap, not a gap every few events while the age hovers at the limit
// (each gap restarts what a client computes over a stream). An old queue counts only while the client takes
// no more bytes: a simulator starved of CPU ages its own queue, though its client is waiting for data, and
// dropping then would cut the stream of a client that keeps up. Replies are always queued. Used by one thread.
class SimOutputQueue {
public:
    // What a client may lag behind the stream before events are dropped. Kernel buffers hold the stream
    // before it counts here, so a client that reads at all rarely meets it.
    static constexpr std::chrono::milliseconds maxAge{250};
    // The memory bound, for a stream so fast that `maxAge` of it is too much to keep.
    static constexpr std::size_t maxBytes = 32u << 20;

    struct Outgoing {
        SimFrame frame;
        std::size_t offset = 0;  // bytes of it written already
        Clock::time_point queuedAt;
    };

    explicit SimOutputQueue(Clock clock = {}) : clock_(std::move(clock)) {}

    // Whether a stream event is to be queued now. peerFull says whether the client takes no more bytes now;
    // it is asked only of a queue older than maxAge.
    bool takesStream(const std::function<bool()>& peerFull);
    void push(SimFrame frame);
    // Counts `bytes` as written, oldest first; messages written whole leave the queue.
    void written(std::size_t bytes);
    void clear();

    bool empty() const { return messages_.empty(); }
    const std::deque<Outgoing>& messages() const { return messages_; }

private:
    Clock clock_;
    std::deque<Outgoing> messages_;
    std::size_t bytes_ = 0;  // not written yet
    bool dropping_ = false;  // stream events are dropped until the queue is empty
};

}  // namespace kelvor
