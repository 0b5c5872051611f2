#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvor {

// A stretch of a sampled stream in which samples are missing: the time stamps of the samples on either
// side, and how many samples of the stream's interval would have lain between them.
struct SampleGap {
    uint64_t before = 0;
    uint64_t after = 0;
    uint64_t missing = 0;

    bool operator==(const SampleGap&) const = default;
};

// "250 samples missing between time stamps 100 and 351".
std::string describeSampleGap(const SampleGap& gap);

// Finds the gaps in the time stamps of one sampled stream, fed in order, across as many hand-overs as it
// takes. A step counts as a gap when it is more than half again as long as the steps on both of its sides
// (the first and the last step by the one side they have): the jitter of a time stamp stays far below that,
// and after a lowered rate the next steps are as long as the first, which is no gap. So a step is judged
// once the stamp after it arrives.
class SampleGapFinder {
public:
    // Takes the next time stamp; a gap it confirms is appended to `found`. A stamp that goes back starts
    // the stream afresh; a repeated one is ignored.
    void add(uint64_t timestamp, std::vector<SampleGap>& found);
    // The stream ends: a step still waiting for its judgement counts by the step before it.
    void finish(std::vector<SampleGap>& found);

private:
    uint64_t last_ = 0;
    // The step to the last stamp; 0 while there is none.
    uint64_t step_ = 0;
    // A step longer than the one before it, which is a gap unless the next step is as long.
    SampleGap pending_;
    bool started_ = false;
};

}  // namespace kelvor
