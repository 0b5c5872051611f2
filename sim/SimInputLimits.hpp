#pragma once

#include "base/BoundedMarkup.hpp"

namespace kelvor {

// What the simulator takes from the network before it parses it.
struct SimInputLimits {
    // A discovery request is one flat object in one datagram.
    static constexpr MarkupBounds discoveryRequest{64u << 10, 8};
    // A calibration document a client writes: traces of every range, a few levels of objects and arrays.
    static constexpr MarkupBounds calibrationDocument{64u << 20, 16};
    // The descriptors of an uploaded AWG program: one list of waveforms.
    static constexpr MarkupBounds waveformDescriptors{16u << 20, 16};
};

}  // namespace kelvor
