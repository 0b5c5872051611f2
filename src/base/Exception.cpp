/*
 * Builds the log text for an error. Both getExceptionMessage overloads follow the nested
 * exceptions down to the innermost one and report that one alone; the outer messages are left out.
 * Only a QOException gets a source line, since describe reads the location that the throw macro
 * attached.
 */
#include "base/Exception.hpp"

#include <boost/exception/errinfo_nested_exception.hpp>
#include <boost/exception/exception.hpp>
#include <boost/exception/get_error_info.hpp>
#include <boost/exception_ptr.hpp>

#include <utility>

namespace kelvor {

QOException::QOException() : QOException("QOException") {}

QOException::QOException(std::string message, int32_t resultCode)
    : message_(std::move(message)), resultCode_(resultCode) {}

QOException::~QOException() = default;

std::string QOException::getMessage() const {
    return message_;
}

const char* QOException::what() const noexcept {
    return message_.c_str();
}

namespace {

bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

// Drops everything up to and including the last folder named "main", so reports do not depend on where
// the tree was checked out.
std::string_view relativeToMainFolder(std::string_view path) {
    constexpr std::string_view folder = "main";
    std::string_view::size_type cut = std::string_view::npos;
    // The search starts at 1 so that path[at - 1] exists. The last match wins:
    // "/main/x/main/base/a.cpp" becomes "base/a.cpp", while "/domain/a.cpp" stays whole because a
    // separator must stand on both sides.
    for (auto at = path.find(folder, 1); at != std::string_view::npos; at = path.find(folder, at + 1)) {
        const auto after = at + folder.size();
        if (after < path.size() && isSeparator(path[at - 1]) && isSeparator(path[after])) {
            cut = after + 1;
        }
    }
    return cut == std::string_view::npos ? path : path.substr(cut);
}

std::string describe(const QOException& error) {
    std::string text = "Exception: ";
    text += error.what();
    const char* const* file = boost::get_error_info<boost::throw_file>(error);
    const int* line = boost::get_error_info<boost::throw_line>(error);
    // The source line needs both file and line; an error raised without the macro carries neither
    // and gets only its message.
    if (file != nullptr && *file != nullptr && line != nullptr && *line != -1) {
        text += "\nSource: ";
        text += relativeToMainFolder(*file);
        text += "(" + std::to_string(*line) + ")";
    }
    return text;
}

const boost::exception_ptr* nestedOf(const boost::exception& error) {
    const boost::exception_ptr* nested = boost::get_error_info<boost::errinfo_nested_exception>(error);
    return nested != nullptr && *nested ? nested : nullptr;
}

// The cause must not be null. Each round rethrows it, because the nested pointer can only be read
// from the caught object; an error without one, or of a foreign type, ends the loop.
boost::exception_ptr innermostCause(boost::exception_ptr cause) {
    for (;;) {
        try {
            boost::rethrow_exception(cause);
        } catch (const boost::exception& error) {
            if (const auto* nested = nestedOf(error)) {
                cause = *nested;
                continue;
            }
        } catch (...) {
        }
        return cause;
    }
}

}  // namespace

// Without a nested cause the error is described directly, with no need for an exception_ptr.
std::string getExceptionMessage(const QOException& error) {
    const auto* nested = nestedOf(error);
    return nested == nullptr ? describe(error) : getExceptionMessage(*nested);
}

std::string getExceptionMessage(const boost::exception_ptr& error) {
    if (!error) {
        return "Exception: <unknown exception type>";
    }
    try {
        // QOException is caught before its base std::exception, otherwise the source location
        // would be lost.
        boost::rethrow_exception(innermostCause(error));
    } catch (const QOException& cause) {
        return describe(cause);
    } catch (const std::exception& cause) {
        return std::string("Exception: ") + cause.what();
    } catch (...) {
        return "Exception: <unknown exception type>";
    }
}

}  // namespace kelvor
