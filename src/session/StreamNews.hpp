#pragma once

#include <cstdint>
#include <limits>

namespace kelvor {

// Whether the data that the update thread's turns bring is news for the page's waiting poll. After an answer
// that showed nothing of the data that came since the answer before (an answer without new data says
// nothing of them), data stays quiet for one frame of the page (the page takes its data no more often):
// a stream that no tab shows then wakes the poll once a frame at most instead of at every turn, while the
// page's own polls, each a render, still show whatever came. Data held back is told when the frame ends.
// An answer that showed something, or a write to the instrument, ends the quiet at once, so that what the
// page shows and what a command changes are told at the next turn. Times are steady-clock ns. Guarded by the
// session lock.
class StreamNews {
public:
    static constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::max();

    // The page got an answer at `now`; `showedNothing`: it was the empty update; `frame`: the page's frame.
    // The answer took every datum that came before it. True when it ended a quiet.
    bool answered(bool showedNothing, std::int64_t now, std::int64_t frame);
    // The page wrote to the instrument or a module at `now`: its echo is news for one frame.
    void wrote(std::int64_t now, std::int64_t frame);
    // A turn at `now`; `tookData`: it brought data. True when data came, held or now, that is news now.
    bool turn(bool tookData, std::int64_t now);
    // When data held back becomes news; kNone when none waits.
    std::int64_t heldUntil() const { return held_ ? quietUntil_ : kNone; }
    bool quietAt(std::int64_t now) const { return now < quietUntil_; }

private:
    std::int64_t quietUntil_ = 0;
    // No quiet starts before this: the echo of a write is news.
    std::int64_t echoUntil_ = 0;
    bool held_ = false;
    // A turn brought data since the last answer.
    bool dataSinceAnswer_ = false;
};

}  // namespace kelvor
