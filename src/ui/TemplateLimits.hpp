#pragma once

#include "base/BoundedMarkup.hpp"

namespace kelvor {

// What a page template, the start page or a piece of markup put into a template may be before it is
// read: ours nest under ten levels in a few KiB.
struct TemplateLimits {
    static constexpr MarkupBounds file{8u << 20, 128};
};

}  // namespace kelvor
