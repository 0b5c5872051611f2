#pragma once

#include "base/BoundedMarkup.hpp"

namespace kelvor {

// What a settings file (session, device or UI settings, saved here or uploaded) may be before it is read.
// The pages save some ten levels and a few MiB; the bounds keep a hostile file off the parser's stack.
struct SettingsFileLimits {
    static constexpr MarkupBounds file{64u << 20, 256};
};

}  // namespace kelvor
