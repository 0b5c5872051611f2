#pragma once

namespace kelvor {

// The frame of every update answer, around its fragments.
inline constexpr const char* kUpdateAnswerHead =
    "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>"
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1 plus MathML 2.0 plus SVG 1.1//EN\" "
    "\"http://www.w3.org/2002/04/xhtml-math-svg/xhtml-math-svg.dtd\">\n<qo>\n";
inline constexpr const char* kUpdateAnswerTail = "</qo>\n";

}  // namespace kelvor
