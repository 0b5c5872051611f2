#pragma once

#include <cstdint>
#include <optional>

namespace kelvor {

// When the page takes in the session's new data: a frame at most at the target frame rate
// ("/local/targetframerate"). Between frames a poll carries the page's commands and their answers; the data
// that came meanwhile waits for the next frame. Not locked itself: the session calls it under its lock.
class FramePacer {
public:
    // The rates a page may choose, frames per second.
    static constexpr double kMinRate = 0.5;
    static constexpr double kMaxRate = 60.0;
    static constexpr double kDefaultRate = 10.0;

    // The rate in the range; a value that is no number gives the default.
    static double boundedRate(double framesPerSecond);

    // Whether a poll at `now` (steady-clock ns) is a frame at that rate. Frames keep their pace while polls
    // come often enough; after a longer gap the next frame is one interval after the late one.
    bool takeFrame(int64_t now, double framesPerSecond);

private:
    std::optional<int64_t> nextFrame_;
    int64_t interval_ = 0;
};

}  // namespace kelvor
