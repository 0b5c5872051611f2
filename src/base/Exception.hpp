#pragma once

#include <boost/exception/exception.hpp>
#include <boost/throw_exception.hpp>

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace boost {
class exception_ptr;
}

namespace kelvor {

// Root of the program's error family. Raise with BOOST_THROW_EXCEPTION so that the throw location is kept
// and the error can travel between threads in a boost::exception_ptr.
class QOException : public virtual std::exception, public virtual boost::exception {
public:
    QOException();
    // 0x8000: a general error.
    explicit QOException(std::string message, int32_t resultCode = 0x8000);
    QOException(const QOException&) = default;
    ~QOException() override;

    virtual std::string getMessage() const;
    const char* what() const noexcept override;

    int32_t getResultCode() const noexcept { return resultCode_; }
    // For errors whose text grows before they are raised (a bind failure adds the socket error and a hint).
    void appendToMessage(std::string_view text) { message_ += text; }

private:
    std::string message_;
    int32_t resultCode_;
};

// A browser session failed.
class DORUZOSessionException : public QOException {
public:
    explicit DORUZOSessionException(std::string message) : QOException(std::move(message)) {}
    // Takes message and code only: the new error reports where it is raised, not where the cause was.
    explicit DORUZOSessionException(const QOException& cause)
        : QOException(cause.getMessage(), cause.getResultCode()) {}
    DORUZOSessionException(const DORUZOSessionException&) = default;
};

// The data server has lost its connection to the instrument.
class DORUZOSessionDeviceLostException : public DORUZOSessionException {
public:
    explicit DORUZOSessionDeviceLostException(std::string message)
        : DORUZOSessionException(std::move(message)) {}
    DORUZOSessionDeviceLostException(const DORUZOSessionDeviceLostException&) = default;
};

// A socket could not be set up.
class QOSocketException : public QOException {
public:
    QOSocketException() : QOException("QOSocketException") {}
    explicit QOSocketException(std::string message) : QOException(std::move(message)) {}
    QOSocketException(const QOSocketException&) = default;
};

// A component thread lost its device; the transport error rides along as nested exception.
class QODeviceException : public QOException {
public:
    explicit QODeviceException(std::string message) : QOException(std::move(message)) {}
    QODeviceException(const QODeviceException&) = default;
};

// Transport errors of the data-server connection.
class QOIOException : public QOException {
public:
    explicit QOIOException(std::string message) : QOException(std::move(message)) {}
    QOIOException(const QOIOException&) = default;
};

class QOIOInternalException : public QOIOException {
public:
    explicit QOIOInternalException(std::string message) : QOIOException(std::move(message)) {}
    QOIOInternalException(const QOIOInternalException&) = default;
};

class QOIOConnectionResetException : public QOIOException {
public:
    explicit QOIOConnectionResetException(std::string message) : QOIOException(std::move(message)) {}
    QOIOConnectionResetException(const QOIOConnectionResetException&) = default;
};

// The report of an error for the log: the innermost nested cause, its message and where it was raised.
std::string getExceptionMessage(const QOException& error);
// The same report for any error caught as boost::current_exception().
std::string getExceptionMessage(const boost::exception_ptr& error);

}  // namespace kelvor
