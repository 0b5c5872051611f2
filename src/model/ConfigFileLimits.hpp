#pragma once

#include "base/BoundedMarkup.hpp"

namespace kelvor {

// What a configuration file of the pages (rules, signal properties, localisation) may be before it is
// read: ours nest under ten levels in well under a MiB, and an edited copy in the resource folder is
// outside input too.
struct ConfigFileLimits {
    static constexpr MarkupBounds file{32u << 20, 128};
};

}  // namespace kelvor
