/*
 * Builds the exceptions and the warning of the data nodes; the throw functions never return, while
 * the warning logs and lets the caller go on.
 */
#include "node/NodeErrors.hpp"

#include <boost/format.hpp>

#include "base/Logging.hpp"

namespace kelvor {

QOAPISampleLoss::QOAPISampleLoss(const std::string& path)
    : QOAPIException("Sample loss in '" + path + "' detected.") {}

void throwLastDataChunkNotFound() {
    BOOST_THROW_EXCEPTION(QOAPIException("Accessing last data chunk on empty data."));
}

void throwExceptionIllegalIndex(uint64_t index) {
    BOOST_THROW_EXCEPTION(QOAPIException("Illegal signal index " + std::to_string(index)));
}

void warnIllegalTimestamp(uint64_t newer, uint64_t last) {
    // Zero padding to 16 hex digits lines both times up: 255 prints as 0x00000000000000ff.
    QO_LOG(logging::warning) << "Illegal timestamp " << boost::format("0x%016x < 0x%016x") % newer % last
                             << " (last) detected.";
}

}  // namespace kelvor
