#pragma once

#include <cstddef>

namespace kelvor {

// What a file the data-file writers read from the user's folders may be.
struct DataFileLimits {
    // The ZView template: a header of some twenty lines and one line per point.
    static constexpr std::size_t maxZViewTemplateBytes = 1u << 20;
};

}  // namespace kelvor
