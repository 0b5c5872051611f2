/*
 * Checks both styles of formatTimeStamp against fixed times and against Boost's special values,
 * which have no calendar fields to print.
 */
#include "base/TimeStamp.hpp"

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>

namespace kelvor {
namespace {

using boost::gregorian::date;
using boost::posix_time::ptime;
using boost::posix_time::time_duration;

TEST(TimeStamp, FileAndDisplayStylesPadEveryField) {
    struct Case {
        ptime time;
        bool fileStyle;
        const char* text;
    };
    // Single digits gain a leading zero: 2 January 2021, 03:04:05 becomes 20210102_030405. The
    // fraction in that case is cut, not rounded, so 999999 does not carry the second from 5 to 6.
    const Case cases[] = {
        {ptime(date(2016, 8, 26), time_duration(14, 3, 5)), true, "20160826_140305"},
        {ptime(date(2016, 8, 26), time_duration(14, 3, 5)), false, "2016/08/26 14:03:05"},
        {ptime(date(2021, 1, 2), time_duration(3, 4, 5, 999999)), true, "20210102_030405"},
        {ptime(date(2021, 1, 2), time_duration(0, 0, 0)), false, "2021/01/02 00:00:00"},
        {ptime(boost::date_time::not_a_date_time), true, "not-a-date-time"},
        {ptime(boost::date_time::neg_infin), false, "-infinity"},
        {ptime(boost::date_time::pos_infin), true, "+infinity"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(formatTimeStamp(c.time, c.fileStyle), c.text);
    }
}

}  // namespace
}  // namespace kelvor
