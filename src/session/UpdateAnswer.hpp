#pragma once

#include <string_view>

namespace kelvor {

// The frame of every update answer, around its fragments.
inline constexpr const char* kUpdateAnswerHead =
    "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>"
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1 plus MathML 2.0 plus SVG 1.1//EN\" "
    "\"http://www.w3.org/2002/04/xhtml-math-svg/xhtml-math-svg.dtd\">\n<qo>\n";
inline constexpr const char* kUpdateAnswerTail = "</qo>\n";

// The answer with no fragment: the page shows nothing new.
inline bool isEmptyUpdateText(std::string_view text) {
    const std::string_view head = kUpdateAnswerHead;
    const std::string_view tail = kUpdateAnswerTail;
    return text.size() == head.size() + tail.size() && text.starts_with(head) && text.ends_with(tail);
}

}  // namespace kelvor
