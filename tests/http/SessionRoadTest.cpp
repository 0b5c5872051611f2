// Session calls run on a lane of their own: a slow session holds up nobody else, and sessions are swept
// and limited without any request arriving.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <set>

#include "RequestHandlerFixture.hpp"
#include "base/Exception.hpp"
#include "http/SessionRegistry.hpp"
#include "http/WebSocketMessageFields.hpp"
#include "session/HTTPSession.hpp"

namespace kelvor::http::server::testing {
namespace {

using namespace std::chrono_literals;

// Holds every session call of the named sessions until released.
class held_sessions {
public:
    std::function<void(const std::string&)> hook() {
        return [this](const std::string& id) {
            std::shared_future<void> gate;
            {
                std::lock_guard lock(mutex_);
                if (!held_.contains(id)) {
                    return;
                }
                gate = released_;
            }
            gate.wait();
        };
    }
    void hold(const std::string& id) {
        std::lock_guard lock(mutex_);
        held_.insert(id);
    }
    void release() {
        std::lock_guard lock(mutex_);
        held_.clear();
        release_.set_value();
    }

private:
    std::mutex mutex_;
    std::set<std::string> held_;
    std::promise<void> release_;
    std::shared_future<void> released_ = release_.get_future().share();
};

TEST_F(RequestHandlerTest, AHeldSessionDoesNotHoldUpTheOthers) {
    held_sessions held;
    settings.before_session_call = held.hook();
    const auto slow = new_session();
    const auto other = new_session();
    held.hold(slow.id);

    auto slow_poll = send("/pollAJAX", with_credentials(slow), "POST");
    auto slow_message = std::async(std::launch::async, [&] {
        return message("qoSessionId:" + slow.id + "\nqoSessionToken:" + slow.token + "\ndata:");
    });
    // Both are waiting on the held session; the other session's requests and messages are answered.
    EXPECT_EQ(session_get(other, "/pollAJAX", "POST").status, 200);
    EXPECT_TRUE(message("qoSessionId:" + other.id + "\nqoSessionToken:" + other.token).binary->empty());
    EXPECT_EQ(get("/css/main.css").status, 200);
    EXPECT_EQ(slow_poll.wait_for(0s), std::future_status::timeout);

    held.release();
    EXPECT_EQ(slow_poll.get().rep.status, 200);
    EXPECT_TRUE(slow_message.get().binary->empty());
}

TEST_F(RequestHandlerTest, SessionsAreSweptOnATimerAndNeverPolledOnesSoon) {
    settings.sweep_interval = 5ms;
    const auto polled = new_session();
    const auto never_polled = new_session();
    EXPECT_EQ(session_get(polled, "/pollAJAX", "POST").status, 200);
    clock += 31 * second;  // past the grace time, far from the idle time-out; no request follows
    EXPECT_TRUE(wait_until_finished(never_polled.id));
    EXPECT_FALSE(handler().find_session(polled.id)->isFinished());
}

TEST_F(RequestHandlerTest, OneClientCannotTakeEverySessionSlot) {
    settings.sessions.max_sessions_per_client = 2;
    remote_address = "10.0.0.7";
    new_session();
    new_session();
    const reply refused = get("/");
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(
        refused.content,
        "Too many browser sessions from this client (2); close a tab or wait for an idle session to time "
        "out.");
    remote_address = "10.0.0.8";
    EXPECT_EQ(get("/").status, 200) << "another client still gets a session";
}

TEST_F(RequestHandlerTest, AMalformedCommandIsABadCommand) {
    const auto session = new_session();
    for (const char* query : {"/?action", "/?a=b=c", "/?action=set&path"}) {
        SCOPED_TRACE(query);
        const reply rep = session_get(session, query);
        EXPECT_EQ(rep.status, 400);
        EXPECT_EQ(rep.content, "Bad command: every key of the query needs a value (key=value&...).");
        EXPECT_EQ(header_of(rep, "Content-Type"), "text/plain");
    }
    EXPECT_EQ(session_get(session, "/pollAJAX", "POST").status, 200) << "the session goes on";
}

TEST_F(RequestHandlerTest, ALargeBodyIsTakenOnlyByAFileRouteOfASession) {
    const auto session = new_session();
    const std::string credentials = "qoSessionId=" + session.id + "&qoSessionToken=" + session.token;
    struct body_case {
        const char* name;
        std::string uri;
        std::vector<header> headers;
        int refusal;  // 0: the body may come
    };
    const body_case cases[] = {
        {"upload of a session", "/upload?" + credentials, {}, 0},
        {"message of a session", "/message?" + credentials, {}, 0},
        {"static file", "/css/main.css", {}, 413},
        {"unknown route", "/nothing", {}, 413},
        {"poll", "/pollAJAX?" + credentials, {}, 413},
        {"upload without a session", "/upload", {}, 400},
        {"upload with a wrong token", "/upload?qoSessionId=0&qoSessionToken=00", {}, 400},
        {"upload from a foreign page",
         "/upload?" + credentials,
         {{"Host", "127.0.0.1:8006"}, {"Origin", "http://evil.example"}},
         403},
        {"upload to a foreign host", "/upload?" + credentials, {{"Host", "evil.example"}}, 403},
    };
    for (const body_case& c : cases) {
        SCOPED_TRACE(c.name);
        request head;
        head.method = "POST";
        head.uri = c.uri;
        head.headers = c.headers;
        head.local_address = "127.0.0.1";
        const auto refusal = handler().refuse_large_body(head);
        EXPECT_EQ(c.refusal, refusal ? refusal->status : 0);
    }
}

// The status record holds the lead and the report with nothing between them.
TEST(SessionRegistry, RecordsAThreadFailureAsLeadAndReport) {
    const WebServerProperties properties("127.0.0.1", {8006}, true, false, "127.0.0.1", 8005, "/nonexistent",
                                         "/nonexistent", "/nonexistent", 0, 5);
    session_executor executor(1);
    session_registry registry(properties, session_limits{}, executor);
    const auto failed = std::get<session_slot>(registry.open("127.0.0.1", 0));
    try {
        BOOST_THROW_EXCEPTION(QOException("probe lost"));
    } catch (...) {
        ASSERT_TRUE(failed.session->exceptionSink().put(boost::current_exception()));
    }
    EXPECT_THROW(registry.rethrow_pending(failed, session_failure_status), DORUZOSessionException);
    const auto next = std::get<session_slot>(registry.open("127.0.0.1", 0));
    const std::string shown = registry.take_status_command(
        next.id, "/message?action=set&format=previousSessionId&data=" + failed.id);
    EXPECT_NE(shown.find("will terminate the session.Exception: probe lost"), std::string::npos) << shown;
    executor.join();
}

TEST(WebSocketMessageFields, DataRunsToTheEndOfTheMessage) {
    struct field_case {
        const char* name;
        std::string message;
        std::map<std::string, std::string> fields;
    };
    const field_case cases[] = {
        {"plain",
         "qoSessionId: 4 \nqoSessionToken:ab\ndata:x",
         {{"qoSessionId", "4"}, {"qoSessionToken", "ab"}, {"data", "x"}}},
        {"data keeps colons, equals and line breaks",
         "qoSessionId:1\ndata:/?action=set&data=a:b=c\n/?action=get",
         {{"qoSessionId", "1"}, {"data", "/?action=set&data=a:b=c\n/?action=get"}}},
        {"a line without a colon is skipped", "junk\nqoSessionId:2", {{"qoSessionId", "2"}}},
        {"value with a colon", "qoSessionToken:a:b", {{"qoSessionToken", "a:b"}}},
        {"empty", "", {}},
    };
    for (const field_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(message_fields(c.message), c.fields);
    }
}

}  // namespace
}  // namespace kelvor::http::server::testing
