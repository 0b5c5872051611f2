/*
 * Decides when new data should wake the page's waiting poll, by holding the news back until a
 * quiet period ends.
 */
#include "session/StreamNews.hpp"

namespace kelvor {

bool StreamNews::answered(bool showedNothing, std::int64_t now, std::int64_t frame) {
    // Asked before quietUntil_ changes, since the result compares the quiet before and after this
    // answer.
    const bool wasQuiet = quietAt(now);
    held_ = false;
    quietUntil_ = showedNothing && dataSinceAnswer_ && now >= echoUntil_ ? now + frame : 0;
    dataSinceAnswer_ = false;
    return wasQuiet && !quietAt(now);
}

void StreamNews::wrote(std::int64_t now, std::int64_t frame) {
    echoUntil_ = now + frame;
    quietUntil_ = 0;
}

bool StreamNews::turn(bool tookData, std::int64_t now) {
    held_ = held_ || tookData;
    dataSinceAnswer_ = dataSinceAnswer_ || tookData;
    if (!held_ || quietAt(now)) {
        return false;
    }
    held_ = false;
    return true;
}

}  // namespace kelvor
