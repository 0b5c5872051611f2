#include "base/TimeStamp.hpp"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <locale>
#include <sstream>

namespace kelvor {

std::string formatTimeStamp(const boost::posix_time::ptime& time, bool fileStyle) {
    std::ostringstream text;
    // The facet belongs to the stream's locale, which deletes it.
    auto* facet = new boost::posix_time::time_facet(fileStyle ? "%Y%m%d_%H%M%S" : "%Y/%m/%d %H:%M:%S");
    text.imbue(std::locale(std::locale(), facet));
    text << time;
    return text.str();
}

std::string formatLocalTimeNow(bool fileStyle) {
    return formatTimeStamp(boost::posix_time::second_clock::local_time(), fileStyle);
}

}  // namespace kelvor
