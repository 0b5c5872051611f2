/*
 * Times the gaps between ticks of a loop and logs a summary once their sum exceeds the interval.
 * Each tick updates minimum, maximum and sum. A finished interval is reported before its counters
 * are cleared, since the report reads them.
 */
#include "base/LoopStatistics.hpp"

#include "base/Logging.hpp"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstdio>
#include <string>

namespace kelvor::impl {

namespace {

constexpr uint64_t DAY_US = 86400000000ULL;

}  // namespace

void LoopStatistics::tick(uint64_t nowUs) {
    ++loops;
    // A time below the last one is taken as past midnight: from 86399999000 to 500 gives
    // 86400000500 - 86399999000 = 1500 us.
    if (nowUs < lastTickUs) {
        nowUs += DAY_US;
    }
    const auto passUs = static_cast<uint32_t>(nowUs - lastTickUs);
    sumUs += passUs;
    if (passUs > maxUs) {
        maxUs = passUs;
        maxAtUs = lastTickUs;
    }
    if (passUs < minUs) {
        minUs = passUs;
    }
    // Kept within the day, so that the next midnight is recognised again.
    lastTickUs = nowUs % DAY_US;
    if (sumUs > intervalUs) {
        totalLoops += loops;
        // The first pass counts from lastTickUs 0, midnight; when it alone fills the interval, it
        // goes unreported.
        if (totalLoops > 1) {
            logLoopStatistics();
        }
        minUs = 0xFFFFFFFF;
        maxUs = 0;
        sumUs = 0;
        loops = 0;
    }
}

void LoopStatistics::logLoopStatistics() const {
    if (loops == 0) {
        return;
    }
    const double averageUs = static_cast<double>(sumUs) / loops;
    const auto format = [&](char* buffer, std::size_t size) {
        return std::snprintf(
            buffer, size,
            "Loop statistics of %12s (%s): loops = %6lld/%8lld, min = %7.2fms, avg = %7.2fms, max = %7.2fms "
            "(%lld).",
            name.c_str(), text.c_str(), static_cast<long long>(loops), static_cast<long long>(totalLoops),
            minUs / 1000.0, averageUs / 1000.0, maxUs / 1000.0, static_cast<long long>(maxAtUs));
    };
    std::string line(static_cast<std::size_t>(format(nullptr, 0)), '\0');
    format(line.data(), line.size() + 1);
    // An average of 0.4 ms and a maximum of 50 ms give four marks, as 50 exceeds 40; one lone pass
    // gives stars, its maximum equalling its average.
    const char* mark = maxUs > 100 * averageUs  ? " !!!!"
                       : maxUs > 10 * averageUs ? " !!"
                       : loops < 2              ? " ***"
                                                : "";
    QO_LOG(logging::status) << line << mark;
}

uint64_t localTimeOfDayUs() {
    const auto now = boost::posix_time::microsec_clock::local_time();
    return static_cast<uint64_t>(now.time_of_day().total_microseconds());
}

}  // namespace kelvor::impl
