#pragma once

#include "wave/SegmentClip.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>

namespace kelvor {

// An integer of the SVG text, without locale or format parsing.
inline void appendInteger(std::string& text, int64_t value) {
    char digits[std::numeric_limits<int64_t>::digits10 + 2];  // every digit and a sign
    text.append(digits, std::to_chars(std::begin(digits), std::end(digits), value).ptr);
}

// Path commands " M12 34" / " L12 34" in whole pixels, written with std::to_chars (no locale, no format
// parsing: a wave of thousands of points is written every turn).
class SvgPathText {
public:
    void clear() { text.clear(); }
    bool empty() const { return text.empty(); }
    const std::string& str() const { return text; }

    void command(char letter, int64_t column, int64_t row) {
        // Room for " L", two 64-bit numbers of at most 20 characters and a blank between them.
        constexpr std::size_t kNumber = 20;
        char buffer[2 + kNumber + 1 + kNumber];
        buffer[0] = ' ';
        buffer[1] = letter;
        char* at = std::to_chars(buffer + 2, buffer + 2 + kNumber, column).ptr;
        *at++ = ' ';
        at = std::to_chars(at, at + kNumber, row).ptr;
        text.append(buffer, at);
    }

private:
    std::string text;
};

// A polyline in pixel coordinates, clipped segment by segment to a box, so that a point far outside
// (a deep zoom puts neighbours billions of pixels away) never reaches the text and the visible part of
// each segment keeps its true slope.
class ClippedPath {
public:
    ClippedPath(SvgPathText& target, PixelBox clipBox) : text(target), box(clipBox) {}

    void moveTo(PixelPoint p) {
        last = p;
        started = true;
        penAtLast = insideBox(p, box);
        if (penAtLast) {
            emit('M', p);
        }
    }

    void lineTo(PixelPoint p) {
        if (!started) {
            moveTo(p);
            return;
        }
        const auto part = clipSegment(last, p, box);
        const bool reachesEnd = part && part->second.x == p.x && part->second.y == p.y;
        if (part) {
            if (!penAtLast || part->first.x != last.x || part->first.y != last.y) {
                emit('M', part->first);
            }
            emit('L', part->second);
        }
        last = p;
        penAtLast = reachesEnd;
    }

private:
    void emit(char letter, PixelPoint p) {
        text.command(letter, static_cast<int64_t>(std::lround(p.x)), static_cast<int64_t>(std::lround(p.y)));
    }

    SvgPathText& text;
    PixelBox box;
    PixelPoint last{0.0, 0.0};
    bool started = false;
    bool penAtLast = false;
};

}  // namespace kelvor
