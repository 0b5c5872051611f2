#pragma once

#include <cstdint>
#include <vector>

namespace kelvor {

// A count for each id, in one block from the lowest id counted to the highest. The ids of one compile's
// structure elements come from one counter and lie close together, and a long program counts one for
// each of its statements: a hashed table allocated a node for each and moved them all as it grew.
// Not thread-safe; belongs to one graph.
class IdCounts {
public:
    // 0 for an id never counted.
    int32_t of(int32_t id) const;
    // The count of `id`, which the block grows to hold.
    int32_t& at(int32_t id);

private:
    std::vector<int32_t> counts_;
    // The id of counts_[0].
    int64_t first_ = 0;
};

}  // namespace kelvor
