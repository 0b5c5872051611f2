#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <utility>

namespace kelvor::detail {

// The gains a PID tab wrote to the instrument or to its advisor module, each until a newer value came.
// Answers come in the order of the writes: one that still holds a value from before a write is older than
// it (the instrument's first value held back, the module's tree read before the write), and the tab shows
// what it wrote. The session tells its own write like an answer, so a report of the written value ends
// nothing; a value neither written nor older does (the module's advice, the instrument's rounding, another
// client's change). Another client's change back to an older value shows only with the next change. A
// write over a value the instrument never reported takes its first report for older too: the tab asked
// for it before the write. Used on the session's thread only.
class PidPendingGains {
public:
    static constexpr std::size_t kGains = 4;

    // A write of `written` over `before`; `held` is what the handler holds after it (a refused write keeps
    // the value from before: nothing to wait for). The values of an earlier wait stay older too. A write
    // that changes nothing (an entry of another gain stores this one again) leaves the earlier wait on,
    // whose older answer may still come.
    // `beforeReported`: whether `before` came from the instrument, or is only what the tab started with.
    void wrote(std::size_t k, double before, double written, double held, bool beforeReported = true) {
        if (same(before, written) || same(held, before)) {
            return;
        }
        std::optional<Wait> earlier = std::exchange(waits[k], std::nullopt);
        Wait wait{{}, 0, written, !beforeReported};
        if (earlier) {
            for (std::size_t n = 0; n < std::min(earlier->count, kOlderKept); ++n) {
                wait.keep(earlier->older[n]);
            }
            wait.keep(earlier->written);
            wait.firstReportOlder = wait.firstReportOlder || earlier->firstReportOlder;
        }
        wait.keep(before);
        waits[k] = wait;
    }

    // Ends the waits that the values the handlers report now are newer than.
    void take(const std::array<double, kGains>& reported) {
        for (std::size_t k = 0; k < kGains; ++k) {
            if (!waits[k] || same(reported[k], waits[k]->written) || waits[k]->holdsOlder(reported[k])) {
                continue;
            }
            if (waits[k]->firstReportOlder) {
                waits[k]->firstReportOlder = false;
                waits[k]->keep(reported[k]);
                continue;
            }
            waits[k].reset();
        }
    }

    // The newest value of gain k known: the one written while no newer came, else the reported one.
    double newest(std::size_t k, double reported) const { return waits[k] ? waits[k]->written : reported; }

private:
    // Older values kept per gain: a few writes of one field in a row.
    static constexpr std::size_t kOlderKept = 4;

    static bool same(double a, double b) { return std::fabs(a - b) <= std::fabs(b) * 1e-12; }

    struct Wait {
        std::array<double, kOlderKept> older;
        std::size_t count;
        double written;
        bool firstReportOlder;

        void keep(double value) {
            older[count % kOlderKept] = value;
            ++count;
        }

        bool holdsOlder(double value) const {
            for (std::size_t n = 0; n < std::min(count, kOlderKept); ++n) {
                if (same(value, older[n])) {
                    return true;
                }
            }
            return false;
        }
    };

    std::array<std::optional<Wait>, kGains> waits;
};

}  // namespace kelvor::detail
