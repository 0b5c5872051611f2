/*
 * Holds a connection's frames with a running count of unwritten bytes; that count or the oldest
 * frame's age starts a drop, and emptying the queue ends it.
 */
#include "sim/SimOutputQueue.hpp"

#include <algorithm>

namespace kelvor {

bool SimOutputQueue::takesStream(const std::function<bool()>& peerFull) {
    if (!dropping_ && !messages_.empty()) {
        dropping_ = bytes_ > maxBytes || (clock_.now() - messages_.front().queuedAt > maxAge && peerFull());
    }
    return !dropping_;
}

void SimOutputQueue::push(SimFrame frame) {
    bytes_ += frame->size();
    messages_.push_back({std::move(frame), 0, clock_.now()});
}

// `bytes` must not exceed what is queued. One write may span frames: 10 bytes against a front with
// 4 left remove it and leave the next at offset 6.
void SimOutputQueue::written(std::size_t bytes) {
    bytes_ -= bytes;
    while (bytes > 0) {
        Outgoing& front = messages_.front();
        const std::size_t take = std::min(bytes, front.frame->size() - front.offset);
        front.offset += take;
        bytes -= take;
        if (front.offset == front.frame->size()) {
            messages_.pop_front();
        }
    }
    if (messages_.empty()) {
        dropping_ = false;
    }
}

void SimOutputQueue::clear() {
    messages_.clear();
    bytes_ = 0;
    dropping_ = false;
}

}  // namespace kelvor
