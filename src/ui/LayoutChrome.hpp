#pragma once

#include <cstdint>

namespace kelvor::detail {

// What the page's layout style sheet (css/qo-layout.css) puts above, below and between the rows of a
// column, in pixels; the rows share the rest of the window's height. Generous, so that the page itself
// never needs a scroll bar.
struct LayoutChrome {
    // The page header, the side bar's strip, the footer and the margins around the columns.
    static constexpr int32_t kPageHeight = 130;
    // A row's tab bar, the separator below it and the gap to the next row.
    static constexpr int32_t kRowHeight = 40;
};

}  // namespace kelvor::detail
