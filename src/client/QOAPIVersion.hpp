#pragma once

#include <cstdint>

namespace kelvor {

// The client API level negotiated with the data server.
enum QOAPIVersion_enum : std::int32_t {
    QO_API_LEVEL_0 = 0,
    QO_API_LEVEL_1 = 1,
    QO_API_LEVEL_4 = 4,
    QO_API_LEVEL_5 = 5,
};

}  // namespace kelvor
