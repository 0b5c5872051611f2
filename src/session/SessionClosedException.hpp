#pragma once

#include <string>
#include <utility>

#include "base/Exception.hpp"

namespace kelvor {

// The page closed its session: an end the user chose, not a failure.
class DORUZOSessionClosedException : public DORUZOSessionException {
public:
    explicit DORUZOSessionClosedException(std::string message) : DORUZOSessionException(std::move(message)) {}
    DORUZOSessionClosedException(const DORUZOSessionClosedException&) = default;
};

}  // namespace kelvor
