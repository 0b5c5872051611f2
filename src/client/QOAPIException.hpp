#pragma once

#include "base/Exception.hpp"

#include <cstdint>
#include <string>

namespace kelvor {

// The general error of the client side: any failed API-level operation.
class QOAPIException : public QOException {
public:
    explicit QOAPIException(std::string message) : QOException(std::move(message)) {}
    QOAPIException(std::string message, std::int32_t resultCode)
        : QOException(std::move(message), resultCode) {}
    QOAPIException(const QOAPIException&) = default;
};

// Errors of the data-server client itself; the message names the kind, the code and the code's text:
// "<kind> with status code: <code>. <text>".
class QOClientException : public QOAPIException {
public:
    QOClientException(const std::string& baseText, std::int32_t resultCode);
    QOClientException(const QOClientException&) = default;
};

#define KELVOR_CLIENT_EXCEPTION_KIND(Kind, code)   \
    class Kind : public QOClientException {        \
    public:                                        \
        Kind() : QOClientException(#Kind, code) {} \
        Kind(const Kind&) = default;               \
    };

KELVOR_CLIENT_EXCEPTION_KIND(QOAPICommandException, 0x800E)
KELVOR_CLIENT_EXCEPTION_KIND(QOAPIConnectionException, 0x800C)
KELVOR_CLIENT_EXCEPTION_KIND(QOAPIInternalException, 0x800F)
KELVOR_CLIENT_EXCEPTION_KIND(QOAPILengthException, 0x8010)
KELVOR_CLIENT_EXCEPTION_KIND(QOAPILevelException, 0x800C)
KELVOR_CLIENT_EXCEPTION_KIND(QOAPINoAsyncException, 0x4004)
KELVOR_CLIENT_EXCEPTION_KIND(QOAPINotFoundException, 0x4003)
KELVOR_CLIENT_EXCEPTION_KIND(QOAPINullPointerException, 0x8000)
KELVOR_CLIENT_EXCEPTION_KIND(QOAPITimeoutException, 0x800D)

#undef KELVOR_CLIENT_EXCEPTION_KIND

// The server refused a request; carries the server's result code.
class QOAPIServerException : public QOClientException {
public:
    explicit QOAPIServerException(std::int32_t resultCode)
        : QOClientException("QOAPIServerException", resultCode) {}
    QOAPIServerException(const QOAPIServerException&) = default;
};

}  // namespace kelvor
