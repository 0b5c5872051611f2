/*
 * Composes a client error's message from its kind, the decimal result code and getResultText's
 * wording for it.
 */
#include "client/QOAPIException.hpp"

#include "client/QOResult.hpp"

namespace kelvor {

QOClientException::QOClientException(const std::string& baseText, std::int32_t resultCode)
    : QOAPIException(
          baseText + " with status code: " + std::to_string(resultCode) + ". " + getResultText(resultCode),
          resultCode) {}

}  // namespace kelvor
