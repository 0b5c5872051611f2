#pragma once

#include "base/BoundedMarkup.hpp"

#include <cstddef>

namespace kelvor {

// What a page template, the start page or a piece of markup put into a template may be before it is
// read: ours nest under ten levels in a few KiB.
struct TemplateLimits {
    static constexpr MarkupBounds file{8u << 20, 128};
    // Parsed files kept at once (ours are under a hundred); a cache that reaches it starts again.
    static constexpr std::size_t cachedFiles = 256;
};

}  // namespace kelvor
