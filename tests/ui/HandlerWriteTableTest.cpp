/*
 * Runs a table of writes against local and node handlers and checks the text, the notification in
 * the next pass, the warning and the first server call. A fresh connection, session and subscriber
 * are built per table entry, an optional first write sets the value to 4, and one pass settles
 * what that caused. The counters are then cleared, so what is measured afterwards belongs to the
 * write under test.
 */
#include "UiTestSession.hpp"
#include "base/LogCapture.hpp"
#include "daq/DaqTestSupport.hpp"

#include <boost/lexical_cast.hpp>

#include <gtest/gtest.h>

#include <optional>

namespace kelvor::test {
namespace {

// Counts the notifications of one path.
class Probe : public SubscriberBase {
public:
    using SubscriberBase::SubscriberBase;
    // Counts calls and ignores the path, which is enough because the probe subscribes to a single
    // path.
    void handleChange(const std::string& /*path*/) override { ++notifications; }
    int notifications = 0;
};

enum class Family { local, node };
// Picks the overload of set or init that is called, independent of the handler's type, so that the
// table can cross the two.
enum class Write { setInt, setDouble, setString };

struct WriteCase {
    const char* name;
    Family family;
    const char* typeName;
    // An initial write of "4" in the handler's own kind before the write under test.
    bool initialisedBefore;
    Write write;
    const char* value;
    // True calls init instead of set. A second init leaves the value alone: after 4, an init with
    // 9 still reads 4. An int init on a double handler does overwrite, turning 4 into 3.
    bool initial;
    // The handler's text afterwards; nullopt when the write raises boost::bad_lexical_cast.
    std::optional<std::string> text;
    // False where the write throws, and for a node write that goes out to the server. A node write
    // that stops short of the server, such as ignored input or a second init, does notify.
    bool notifiesNextPass;
    const char* warning;
    // The first data-server call the write makes, by prefix.
    const char* serverCall;
};

const WriteCase kCases[] = {
    // Local handlers: the value lives in the handler and every write is told in the next pass.
    {"local double plain", Family::local, "double", false, Write::setDouble, "2.5", false, "2.5", true,
     nullptr, nullptr},
    {"local double from text", Family::local, "double", false, Write::setString, "1e3", false, "1000", true,
     nullptr, nullptr},
    {"local double from bad text", Family::local, "double", false, Write::setString, "abc", false,
     std::nullopt, false, nullptr, nullptr},
    {"local double int is a plain write", Family::local, "double", true, Write::setInt, "3", true, "3", true,
     nullptr, nullptr},
    {"local double second init", Family::local, "double", true, Write::setDouble, "9", true, "4", true,
     nullptr, nullptr},
    {"local int truncates", Family::local, "int", false, Write::setDouble, "2.7", false, "2", true, nullptr,
     nullptr},
    {"local int truncates negative", Family::local, "int", false, Write::setDouble, "-2.7", false, "-2", true,
     nullptr, nullptr},
    {"local int from text", Family::local, "int", false, Write::setString, "-42", false, "-42", true, nullptr,
     nullptr},
    {"local int ignores bad text", Family::local, "int", true, Write::setString, "abc", false, "4", true,
     "Ignored invalid integer input on path /local/p", nullptr},
    {"local int second init", Family::local, "int", true, Write::setInt, "9", true, "4", true, nullptr,
     nullptr},
    {"local string from int", Family::local, "string", false, Write::setInt, "5", false, "5", true, nullptr,
     nullptr},
    {"local string from double", Family::local, "string", false, Write::setDouble, "0.1", false,
     "0.1", true, nullptr, nullptr},
    {"local thread sync", Family::local, "threadSync", false, Write::setInt, "0", false, "", true, nullptr,
     nullptr},
    // Node handlers: writes go to the instrument; the subscribers hear of it from the polled data.
    {"node double plain", Family::node, "double", true, Write::setDouble, "2.5", false, "2.5", false, nullptr,
     "setDouble /dev1/p"},
    {"node double first init", Family::node, "double", false, Write::setDouble, "2.5", true, "2.5", false,
     nullptr, "asyncGetValueAsPollData /dev1/p"},
    {"node double second init", Family::node, "double", true, Write::setDouble, "9", true, "4", true, nullptr,
     nullptr},
    {"node double from bad text", Family::node, "double", true, Write::setString, "abc", false, std::nullopt,
     false, nullptr, nullptr},
    {"node int plain", Family::node, "int", true, Write::setDouble, "-7.9", false, "-7", false, nullptr,
     "setInteger /dev1/p"},
    {"node int ignores bad text", Family::node, "int", true, Write::setString, "x1", false, "4", true,
     "Ignored invalid integer input on path /dev1/p", nullptr},
    {"node string from int", Family::node, "string", true, Write::setInt, "7", false, "7", false, nullptr,
     "setBinaryData /dev1/p data 1"},
    {"node vector text", Family::node, "vector", true, Write::setString, "ab", false, "ab", false, nullptr,
     "vectorWrite /dev1/p 2"},
    {"node vector ignores int", Family::node, "vector", true, Write::setInt, "1", false, "4", true,
     "Ignored integer input on path /dev1/p", nullptr},
    {"node vector ignores double", Family::node, "vector", true, Write::setDouble, "1.5", false, "4", true,
     "Ignored double input on path /dev1/p", nullptr},
};

// Records vector writes too, which the shared fake leaves out.
class RecordingState : public FakeConnectionState {
public:
    // Logs the path and the element count but not the data: the text "ab" shows up as a count of
    // 2.
    void vectorWrite(const std::string& path, const void*, QOVectorElementType_enum,
                     std::uint64_t count) override {
        calls.push_back("vectorWrite " + path + " " + std::to_string(count));
    }
};

// The value is converted here for the numeric kinds, so a table entry with setInt needs integer
// text; a truncating case such as 2.7 has to use setDouble. Text goes through unconverted.
void write(HTMLPathSubscription& subscription, const std::string& path, Write kind, const std::string& value,
           bool initial) {
    switch (kind) {
        case Write::setInt: {
            const auto number = boost::lexical_cast<int64_t>(value);
            initial ? subscription.init(path, number) : subscription.set(path, number);
            return;
        }
        case Write::setDouble: {
            const auto number = boost::lexical_cast<double>(value);
            initial ? subscription.init(path, number) : subscription.set(path, number);
            return;
        }
        case Write::setString:
            initial ? subscription.init(path, value) : subscription.set(path, value);
            return;
    }
}

// The handler's own kind, for the initial write before the one under test.
Write ownKind(const std::string& typeName) {
    if (typeName == "double") {
        return Write::setDouble;
    }
    if (typeName == "int") {
        return Write::setInt;
    }
    // Reached for string, threadSync and vector, so a vector handler gets its first value as text.
    return Write::setString;
}

TEST(SubscriptionHandlers, WriteTableOverFamilyKindAndWrite) {
    for (const WriteCase& c : kCases) {
        SCOPED_TRACE(c.name);
        auto state = std::make_unique<RecordingState>();
        // The connection takes ownership of the state, so this plain pointer is kept to read the
        // call log and must not be used once the connection is gone.
        RecordingState* server = state.get();
        DAQConnection connection("localhost", 8005, QO_API_LEVEL_4, std::move(state), Clock());
        UiTestSession session(&connection);
        const std::string path = c.family == Family::local ? "/local/p" : "/dev1/p";
        // The writes carry no handler type; it reaches the session through this subscriber, which
        // therefore has to come before the first write.
        auto probe = std::make_shared<Probe>(session.context.page, c.typeName);
        probe->addPath(path);
        probe->subscribe();
        if (c.initialisedBefore) {
            write(session.subscription, path, ownKind(c.typeName), "4", true);
        }
        session.pass();  // a new local handler tells once on its own; that is not the write under test
        probe->notifications = 0;
        server->calls.clear();

        // Started after the set-up so that it holds warnings from the write and the pass after it.
        LogCapture log(logging::warning);
        // The entries without a text all use setString, which the helper hands over unconverted,
        // so the exception comes from the subscription and not from the helper's own lexical_cast.
        if (!c.text) {
            EXPECT_THROW(write(session.subscription, path, c.write, c.value, c.initial),
                         boost::bad_lexical_cast);
        } else {
            write(session.subscription, path, c.write, c.value, c.initial);
            EXPECT_EQ(session.subscription.getString(path), *c.text);
        }
        session.pass();
        EXPECT_EQ(probe->notifications, c.notifiesNextPass ? 1 : 0);
        const auto records = log.records();
        if (c.warning != nullptr) {
            EXPECT_EQ(records, std::vector<std::string>{std::string("[warning] ") + c.warning});
        } else {
            // The streamed message is evaluated only after a failure, so front() is not reached on
            // an empty vector.
            EXPECT_TRUE(records.empty()) << records.front();
        }
        if (c.serverCall != nullptr) {
            ASSERT_FALSE(server->calls.empty());
            // rfind with start 0 matches at the very beginning or not at all, which makes it a
            // prefix test. Later calls are not compared.
            EXPECT_EQ(server->calls.front().rfind(c.serverCall, 0), 0u) << server->calls.front();
        } else {
            EXPECT_TRUE(server->calls.empty()) << server->calls.front();
        }
    }
}

}  // namespace
}  // namespace kelvor::test
