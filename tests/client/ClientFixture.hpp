#pragma once

#include "FakeDataServer.hpp"
#include "base/Exception.hpp"
#include "client/ConnectionStateImpl.hpp"
#include "client/LittleEndian.hpp"
#include "client/QOAPIException.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

namespace kelvor::test {

// The same limit for a request's reply, a device request's reply and the server's hello line.
inline ClientTimeouts repliesWithin(std::chrono::milliseconds limit) {
    ClientTimeouts timeouts;
    timeouts.reply = limit;
    timeouts.deviceReply = limit;
    timeouts.helloLine = limit;
    return timeouts;
}

// For a call whose subject is the time-out: it comes quickly. Never for a call the server answers, since a
// loaded machine can take longer than this to answer.
inline ClientTimeouts shortTimeouts() {
    return repliesWithin(std::chrono::milliseconds(300));
}

// For calls the server answers: a loaded machine never reaches these.
inline ClientTimeouts patientTimeouts() {
    return repliesWithin(std::chrono::seconds(60));
}

// A value message (reply 15) as the server writes it.
inline Bytes valueMessage(std::uint16_t valueType, const std::string& path, const Bytes& value,
                          std::uint32_t count = 1) {
    Bytes body;
    appendLittleEndian(body, valueType);
    appendLittleEndian(body, count);
    appendString(body, path);
    body.insert(body.end(), value.begin(), value.end());
    return body;
}

// A request body that names one node path.
inline Bytes pathBody(const std::string& path) {
    Bytes body;
    appendString(body, path);
    return body;
}

template <typename T>
Bytes le(T value) {
    Bytes out;
    appendLittleEndian(out, value);
    return out;
}

// Tells an error's kind; the client kinds are siblings, so a dynamic cast identifies each.
using ErrorKind = std::function<bool(const QOException&)>;

template <typename Kind>
ErrorKind kind() {
    return [](const QOException& error) { return dynamic_cast<const Kind*>(&error) != nullptr; };
}

// A malformed reply: a plain QOException, none of the client kinds.
inline ErrorKind plainError() {
    return [](const QOException& error) { return dynamic_cast<const QOClientException*>(&error) == nullptr; };
}

inline void expectError(const std::function<void()>& call, const ErrorKind& isKind,
                        const std::string& message) {
    try {
        call();
        ADD_FAILURE() << "no error, expected \"" << message << "\"";
    } catch (const QOException& error) {
        EXPECT_TRUE(isKind(error)) << "wrong kind: " << error.what();
        EXPECT_EQ(error.what(), message);
    }
}

}  // namespace kelvor::test
