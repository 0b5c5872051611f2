#pragma once

#include <string>

namespace boost::posix_time {
class ptime;
}

namespace kelvor {

// "20160826_140305" in file style, "2016/08/26 14:03:05" otherwise; the special values print as
// "not-a-date-time", "-infinity" and "+infinity".
std::string formatTimeStamp(const boost::posix_time::ptime& time, bool fileStyle);

// formatTimeStamp of the local wall-clock time now; raises "could not convert calendar time to local
// time" when the system cannot convert it.
std::string formatLocalTimeNow(bool fileStyle);

}  // namespace kelvor
