/*
 * Lets a test script what a server sends and see what a connection asks of it. Many requests just
 * append a line of text to calls, in the order they come, while reads are answered from public
 * tables that a test fills beforehand. Values travel through the events queue: a test pushes them
 * there, or getValueAsPollData copies them from answers, and both poll overloads hand them out
 * through take. The timeouts are ignored and nothing blocks, so a test that needs time to pass
 * moves its clock in onPoll.
 */
#pragma once

#include "client/ConnectionState.hpp"
#include "client/QOAPIException.hpp"

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace kelvor::test {

// A connection state without a server: records the calls it gets, answers gets from a value table and
// hands out scripted events.
class FakeConnectionState : public ConnectionState {
public:
    // The bytes in data are the raw records as the event carries them, and path keeps the spelling
    // it was given, so a test can send upper-case paths.
    struct ScriptedEvent {
        std::uint32_t valueType;
        std::string path;
        std::vector<std::uint8_t> data;
        // Has to be given when data holds several records, such as two replies in one event.
        std::uint32_t count = 1;
    };

    void reset() override {
        calls.push_back("reset");
        connected = false;
        if (onReset) {
            onReset();
        }
    }
    void setOwner(const std::shared_ptr<CancelCallback>&) override { calls.push_back("setOwner"); }
    void connect(const char*, std::uint16_t, QOAPIVersion_enum) override {
        // Connecting is counted and, like disconnecting, leaves no entry in calls. After a
        // reconnect a test can therefore compare calls with exactly the requests that were sent
        // again.
        ++connects;
        connected = true;
    }
    bool isConnected() const override { return connected; }
    QOAPIVersion_enum getAPILevel(QOAPIVersion_enum& level) const override { return level = QO_API_LEVEL_4; }
    void disconnect() override { connected = false; }

    void listNodes(const char* path, char* buffer, std::uint32_t size, std::uint32_t flags) override {
        calls.push_back(std::string("listNodes ") + path + " " + std::to_string(flags) + " " +
                        std::to_string(size));
        // Terminated before the length check, so that the caller finds an empty string even when
        // the exception leaves.
        buffer[0] = '\0';
        // The terminator needs one byte more: a listing of 9 characters fits a buffer of 10, but
        // not one of 9.
        if (listing.size() + 1 > size) {
            BOOST_THROW_EXCEPTION(QOAPILengthException());
        }
        std::memcpy(buffer, listing.c_str(), listing.size() + 1);
    }
    // Split like the real one: consecutive line feeds count as one.
    void listNodes(const std::string& path, std::uint32_t flags, std::vector<std::string>& nodes) override {
        calls.push_back("listNodes " + path + " " + std::to_string(flags));
        nodes.clear();
        std::istringstream lines(listing);
        for (std::string line; std::getline(lines, line);) {
            // An empty line is kept only as the first entry: "\n/a\n\n/b\n" gives "", "/a" and
            // "/b". An empty listing gives no entry, since the first getline already fails.
            if (!line.empty() || nodes.empty()) {
                nodes.push_back(line);
            }
        }
    }
    void update() override { calls.push_back("update"); }
    void connectDevice(const char* serial, const char* interface, const char*) override {
        calls.push_back(std::string("connectDevice ") + serial + " " + interface);
    }
    void disconnectDevice(const char*) override { calls.push_back("disconnectDevice"); }

    void getDouble(const char* path, double& value) override {
        calls.push_back(std::string("getDouble ") + path);
        // The lookup adds a missing path with the value 0, so a path the test did not set reads as
        // 0 without an error.
        value = doubles[path];
    }
    void getInteger(const char* path, std::int64_t& value) override {
        calls.push_back(std::string("getInteger ") + path);
        value = 0;
    }
    void getBinaryData(const char* path, std::uint8_t* buffer, std::uint32_t& length,
                       std::uint32_t size) override {
        calls.push_back(std::string("getBinaryData ") + path);
        // Checked before the copy, so that buffer and length keep their old contents when the
        // exception leaves.
        if (bytes.size() > size) {
            BOOST_THROW_EXCEPTION(QOAPILengthException());
        }
        std::copy(bytes.begin(), bytes.end(), buffer);
        length = static_cast<std::uint32_t>(bytes.size());
    }
    void getSample(const char*, void*, std::uint64_t, std::uint16_t) override {
        calls.push_back("getSample");
    }
    void setDouble(const char* path, const double&, SetValueMode_enum mode) override {
        calls.push_back(std::string("setDouble ") + path + " mode " + std::to_string(mode));
    }
    void setInteger(const char* path, const std::int64_t&, SetValueMode_enum mode) override {
        calls.push_back(std::string("setInteger ") + path + " mode " + std::to_string(mode));
    }
    void setBinaryData(const char* path, const std::uint8_t* data, const std::uint32_t& length, std::uint32_t,
                       SetValueMode_enum) override {
        calls.push_back(std::string("setBinaryData ") + path + (data == nullptr ? " null " : " data ") +
                        std::to_string(length));
    }
    void subscribe(const char* path, bool on) override {
        calls.push_back(std::string(on ? "subscribe " : "unsubscribe ") + path);
    }
    void asyncSubscribe(const char* path, bool, std::uint32_t tag) override {
        calls.push_back(std::string("asyncSubscribe ") + path + " " + std::to_string(tag));
        // The request is recorded before it is refused, so calls shows the attempts too.
        if (!asyncSupported) {
            BOOST_THROW_EXCEPTION(QOAPINoAsyncException());
        }
    }
    void getValueAsPollData(const char* path) override {
        calls.push_back(std::string("getValueAsPollData ") + path);
        // The path has to match exactly, case included. Without an answer nothing is queued, which
        // is how a test plays a silent node. The answer is copied and stays in the table, so
        // asking again queues it again, behind whatever is already streaming.
        if (const auto answer = answers.find(path); answer != answers.end()) {
            events.push_back(answer->second);
        }
    }
    void asyncGetValueAsPollData(const char* path, std::uint32_t tag) override {
        calls.push_back(std::string("asyncGetValueAsPollData ") + path + " " + std::to_string(tag));
        if (!asyncSupported) {
            BOOST_THROW_EXCEPTION(QOAPINoAsyncException());
        }
    }
    void sync() override { calls.push_back("sync"); }
    void echoDevice(const char* device) override { calls.push_back(std::string("echoDevice ") + device); }
    void poll(QOEvent* event, std::int32_t) override { take(event, nullptr); }
    // Like the real one, events whose path the filter refuses stay queued in their order.
    void poll(QOEvent* event, std::int32_t, const EventPathFilter& wanted) override { take(event, &wanted); }
    void vectorWriteBlock(const std::string&, const QOVectorData*) override {}
    void vectorWriteGetStatus(const std::string&, QOVectorWriteStatus_enum&) override {}
    void vectorWrite(const std::string&, const void*, QOVectorElementType_enum, std::uint64_t) override {}

    bool connected = false;
    int connects = 0;
    bool asyncSupported = true;
    std::vector<std::string> calls;
    std::map<std::string, double> doubles;
    std::vector<std::uint8_t> bytes;
    std::string listing;
    // Events that getValueAsPollData of a path puts in the queue.
    std::map<std::string, ScriptedEvent> answers;
    std::deque<ScriptedEvent> events;
    // Runs before each poll (tests move their clock here).
    std::function<void()> onPoll;
    std::function<void()> onReset;

private:
    void take(QOEvent* event, const EventPathFilter* wanted) {
        // The hook runs before the search, so an event it pushes can be handed out by this same
        // poll, and no iterator into the queue is held while the hook changes it.
        if (onPoll) {
            onPoll();
        }
        // When no event fits, the caller is left with this cleared event, which is how it learns
        // that nothing arrived.
        event->clear();
        const auto next = std::find_if(events.begin(), events.end(), [&](const ScriptedEvent& e) {
            return wanted == nullptr || (*wanted)(e.path);
        });
        if (next == events.end()) {
            return;
        }
        // Copied first, because erase invalidates the iterator and the element behind it.
        const ScriptedEvent taken = *next;
        events.erase(next);
        event->valueType = taken.valueType;
        event->count = taken.count;
        // A path that is too long is cut to kPathSize - 1 characters and still terminated.
        std::snprintf(event->path, QOEvent::kPathSize, "%s", taken.path.c_str());
        std::memcpy(event->data, taken.data.data(), taken.data.size());
    }
};

}  // namespace kelvor::test
