#pragma once

#include "client/SessionFraming.hpp"

#include <cstdint>
#include <deque>

namespace kelvor {

// A position in the message deque that survives the transport dropping messages from its front.
struct MessageCursor {
    bool started = false;
    std::uint64_t front = 0;  // sequence of the front message at the last adjustment
    std::uint64_t index = 0;

    // Shifts the index by the number of messages dropped from the front since the last call.
    void adjust(const MessageQueue& messages) {
        if (messages.empty()) {
            index = 0;
            return;
        }
        const std::uint64_t sequence = messages.front().sequence;
        if (!started) {
            started = true;
            front = sequence;
            return;
        }
        const std::uint64_t dropped = sequence - front;
        index = dropped < index ? index - dropped : 0;
        front = sequence;
    }

    void reset() { *this = MessageCursor{}; }
};

}  // namespace kelvor
