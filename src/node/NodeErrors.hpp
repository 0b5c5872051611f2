#pragma once

#include <cstdint>
#include <string>

#include "client/QOAPIException.hpp"

namespace kelvor {

// Raised by the demodulator appender when a chunk that asks for it has lost samples.
class QOAPISampleLoss : public QOAPIException {
public:
    explicit QOAPISampleLoss(const std::string& path);
    QOAPISampleLoss(const QOAPISampleLoss&) = default;
};

[[noreturn]] void throwLastDataChunkNotFound();
[[noreturn]] void throwExceptionIllegalIndex(uint64_t index);
void warnIllegalTimestamp(uint64_t newer, uint64_t last);

}  // namespace kelvor
