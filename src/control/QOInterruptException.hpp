#pragma once

#include "base/Exception.hpp"

namespace kelvor::control {

// Abandons a running simulation or tuning evaluation when the caller's interrupt flag is set.
class QOInterruptException : public QOException {
public:
    QOInterruptException() : QOException("QOInterruptException") {}
    explicit QOInterruptException(std::string message) : QOException(std::move(message)) {}
    QOInterruptException(const QOInterruptException&) = default;
};

}  // namespace kelvor::control
