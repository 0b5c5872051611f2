/*
 * Turns a result code into a fixed English text. Two tables each cover a run of consecutive codes,
 * and getResultText picks the table by range and the entry by its distance from the first code of
 * the run.
 */
#include "client/QOResult.hpp"

#include <array>

namespace kelvor {

namespace {

// The position is the meaning: entry 3, "Value or Node not found", belongs to QO_WARNING_GENERAL +
// 3, so a text inserted in the middle would shift all later ones.
constexpr std::array<const char*, 5> warningTexts = {
    "Warning (general)",
    "FIFO Underrun",
    "FIFO Overflow",
    "Value or Node not found",
    "Async command executed in sync mode (will be no async reply)",
};

// The size also sets the upper bound in getResultText, here offsets 0 to 29. A size larger than
// the number of texts would leave null pointers at the end, from which no std::string can be made.
constexpr std::array<const char*, 30> errorTexts = {
    "Error (general)",
    "USB Communication failed",
    "Memory allocation failed",
    "Unable to initialize mutex",
    "Unable to destroy mutex",
    "Unable to lock mutex",
    "Unable to unlock mutex",
    "Unable to start thread",
    "Unable to join thread",
    "Can't initialize socket",
    "Unable to connect socket",
    "Hostname not found",
    "Connection invalid",
    "Command timed out",
    "Command internally failed",
    "Command failed in server",
    "Provided Buffer is too small",
    "Can't open file or read from it",
    "There is already a similar item",
    "Attempt to set a read-only node",
    "Device is not visible to the server",
    "Device is already connected by a different server",
    "Device does currently not support the specified interface",
    "Device connection attempt timed out",
    "Device already connected over a different Interface",
    "Device needs FW upgrade",
    "Data type mismatch. Trying to get data from a poll event with wrong target data type.",
    "Device not found",
    "Command or provided arguments combination is not supported within the context",
    "The maximum number of allowed simultaneous sessions (32) exceeded. Ensure unused sessions are closed.",
};

}  // namespace

std::string getResultText(std::int32_t code) {
    if (code == QO_SUCCESS) {
        return "Success (no error)";
    }
    if (code >= QO_WARNING_GENERAL &&
        code < QO_WARNING_GENERAL + static_cast<std::int32_t>(warningTexts.size())) {
        return warningTexts[code - QO_WARNING_GENERAL];
    }
    if (code >= QO_ERROR_GENERAL && code < QO_ERROR_GENERAL + static_cast<std::int32_t>(errorTexts.size())) {
        return errorTexts[code - QO_ERROR_GENERAL];
    }
    // Reached by codes outside both runs.
    return "Unknown Error Code";
}

}  // namespace kelvor
