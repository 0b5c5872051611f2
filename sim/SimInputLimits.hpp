#pragma once

#include "base/BoundedMarkup.hpp"

namespace kelvor {

// What the simulator takes from the network before it parses it.
struct SimInputLimits {
    // A discovery request is one flat object in one datagram.
    static constexpr MarkupBounds discoveryRequest{64u << 10, 8};
};

}  // namespace kelvor
