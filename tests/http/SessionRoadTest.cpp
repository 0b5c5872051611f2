// Session calls run on a lane of their own: a slow session holds up nobody else, and sessions are swept
// and limited without any request arriving.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "RequestHandlerFixture.hpp"
#include "base/Exception.hpp"
#include "http/SessionRegistry.hpp"
#include "http/WebSocketMessageFields.hpp"
#include "session/HTTPSession.hpp"
#include "session/HTTPSessionImpl.hpp"
#include "session/HTTPSessionStatus.hpp"
#include "session/UpdateAnswer.hpp"
#include "support/CheckoutPaths.hpp"
#include "support/SimulatedDataServer.hpp"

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

// A WebSocket poll that finds nothing new waits for the session's data, here in vain: after the hold it is
// answered with the empty update, as a poll that came later would have been. The held poll takes no
// worker: another session is answered meanwhile.
TEST_F(RequestHandlerTest, AnEmptyPollIsHeldAndThenAnsweredWithTheEmptyUpdate) {
    settings.poll_hold = 300ms;
    settings.session_workers = 1;
    const auto quiet = new_session();
    const auto other = new_session();
    const std::string poll = "qoSessionId:" + quiet.id + "\nqoSessionToken:" + quiet.token + "\ndata:";
    // The page's first values, up to the one word the update thread adds by itself: that the data server is
    // out of reach. On a busy machine it comes after the first poll.
    std::string first_values = message(poll).text;
    for (int turn = 0; turn < 200 && first_values.find("Could not connect") == std::string::npos; ++turn) {
        std::this_thread::sleep_for(50ms);
        first_values += message(poll).text;
    }
    ASSERT_NE(first_values.find("Could not connect"), std::string::npos);
    auto held = std::async(std::launch::async, [&] { return message(poll); });
    EXPECT_FALSE(message("qoSessionId:" + other.id + "\nqoSessionToken:" + other.token +
                         "\ndata:?action=set&path=/local/targetframerate&data=5").text.empty());
    EXPECT_EQ(held.get().text, std::string(kUpdateAnswerHead) + kUpdateAnswerTail);
}

// News ends the hold: the word the update thread adds by itself, that the data server is out of reach,
// answers a poll held for want of news at once. A poll left to its hold would take 20 s.
TEST_F(RequestHandlerTest, TheSessionsNewsAnswersAHeldPoll) {
    settings.poll_hold = 20s;
    const auto page = new_session();
    const std::string poll = "qoSessionId:" + page.id + "\nqoSessionToken:" + page.token + "\ndata:";
    const auto sent = std::chrono::steady_clock::now();
    std::string values;
    while (values.find("Could not connect") == std::string::npos) {
        values += message(poll).text;
        ASSERT_LT(std::chrono::steady_clock::now() - sent, settings.poll_hold);
    }
}

// Data that changes nothing on the page is no news: while the device streams to a session that shows none
// of it, a poll is answered empty once its hold ran out, not at the stream's every packet (which had an
// idle page poll at its frame rate). The data ended the hold before. Nor does each packet cost a render
// while the poll waits: the held poll looks again only after its recheck interval (it rendered at every
// turn of the session's update thread before). Each poll is one frame of the page's frame rates, however
// often its hold looked (each look counted, and an idle page read four times the rate it polled at).
TEST_F(RequestHandlerTest, DataThePageDoesNotShowLeavesThePollHeld) {
    kelvor::test::SimulatedDataServer server;
    data_server_port = server.port();
    resources = test::sourceDir() / "resources";
    settings.poll_hold = 300ms;
    settings.held_poll_recheck = 100ms;
    std::atomic<int> renders{0};
    std::mutex counted_mutex;
    std::string counted_session;
    settings.before_session_call = [&](const std::string& id) {
        std::lock_guard lock(counted_mutex);
        if (id == counted_session) {
            ++renders;
        }
    };
    const auto page = new_session();
    const std::string poll = "qoSessionId:" + page.id + "\nqoSessionToken:" + page.token + "\ndata:";
    // As a user would: start once the session dialog lists the device. Started before, the session stays
    // without a device on a loaded machine, and only its dialog's refreshes answer the polls.
    std::string dialog;
    for (int turn = 0; turn < 200 && dialog.find("dev1001") == std::string::npos; ++turn) {
        dialog = message(poll).text;
    }
    ASSERT_NE(dialog.find("dev1001"), std::string::npos);
    message(poll +
            "?action=set&path=/local/seshdialog/selected/device&id=mainframe&format=string&data=dev1001;"
            "?action=set&path=/local/seshdialog/selected/interface&id=mainframe&format=string&data=USB;"
            "?action=set&path=/local/sessiondialog/start&id=mainframe&format=int&data=2");
    message(poll + "?action=set&path=/dev1001/demods/0/rate&id=mainframe&format=double&data=1000");
    // Once the page has settled: its first answers carry the device page.
    const std::string empty = std::string(kUpdateAnswerHead) + kUpdateAnswerTail;
    for (int turn = 0; turn < 400 && message(poll).text != empty; ++turn) {
    }
    // The frame rates' window ends at the first poll past its five seconds. The session's timers started
    // on the steady clock: the handler's is moved to it.
    clock += Clock().now() - clock.now();
    const auto close_frame_window = [&] {
        clock += 5 * second + 1us;
        message(poll);
    };
    close_frame_window();
    int empty_answers = 0;
    constexpr int polls = 20;
    {
        std::lock_guard lock(counted_mutex);
        counted_session = page.id;
    }
    for (int turn = 0; turn < polls; ++turn) {
        const auto sent = std::chrono::steady_clock::now();
        if (message(poll).text == empty) {
            ++empty_answers;
            EXPECT_GE(std::chrono::steady_clock::now() - sent, settings.poll_hold) << "poll " << turn;
        }
    }
    close_frame_window();
    EXPECT_GE(empty_answers, 10) << "the page kept changing";
    // A poll's own render, then one when the data first comes and one per recheck interval of its hold.
    const int looks_per_poll = 2 + static_cast<int>(settings.poll_hold / settings.held_poll_recheck);
    EXPECT_LE(renders.load(), polls * looks_per_poll);
    // The polls and the one that ended the window, over its five seconds.
    EXPECT_EQ(handler().find_session(page.id)->implementation().timers.lastFrameRates().average,
              (polls + 1) / 5);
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
    const std::string no_value = "Bad command: every key of the query needs a value (key=value&...).";
    const std::pair<const char*, std::string> cases[] = {
        {"/?action", no_value},
        {"/?a=b=c", no_value},
        {"/?action=set&path", no_value},
        {"/?=x", "Bad command: a key of the query is empty."},
        {"/?action=set&&path=/a", "Bad command: a key of the query is empty."},
        {"/?x=1a", "Bad command: a number or flag of the query does not read."},
        {"/?x=1e12", "Bad command: the value of 'x' is out of range: 1e12"},
    };
    for (const auto& [query, text] : cases) {
        SCOPED_TRACE(query);
        const reply rep = session_get(session, query);
        EXPECT_EQ(rep.status, 400);
        EXPECT_EQ(rep.content, text);
        EXPECT_EQ(header_of(rep, "Content-Type"), "text/plain");
    }
    EXPECT_EQ(session_get(session, "/pollAJAX", "POST").status, 200) << "the session goes on";
}

TEST_F(RequestHandlerTest, ALargeBodyIsTakenOnlyByAFileRouteOrAPollOfASession) {
    const auto session = new_session();
    const std::string credentials = "qoSessionId=" + session.id + "&qoSessionToken=" + session.token;
    struct body_case {
        const char* name;
        std::string uri;
        std::vector<header> headers;
        int refusal;  // 0: the body may come
        std::uint64_t length = 1 << 20;
    };
    const body_case cases[] = {
        {"upload of a session", "/upload?" + credentials, {}, 0},
        {"message of a session", "/message?" + credentials, {}, 0},
        {"static file", "/css/main.css", {}, 413},
        {"unknown route", "/nothing", {}, 413},
        {"poll of a session", "/pollAJAX?" + credentials, {}, 0},
        {"poll past a WebSocket message's size", "/pollAJAX?" + credentials, {}, 413, (16 << 20) + 1},
        {"poll without a session", "/pollAJAX", {}, 400},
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
        const auto refusal = handler().refuse_large_body(head, c.length, 16 << 20);
        EXPECT_EQ(c.refusal, refusal ? refusal->status : 0);
    }
}

// The status record holds the lead and the report with nothing between them.
TEST(SessionRegistry, RecordsAThreadFailureAsLeadAndReport) {
    const WebServerProperties properties("127.0.0.1", {8006}, true, false, "127.0.0.1", 8005, "/nonexistent",
                                         "/nonexistent", "/nonexistent", 0, 5);
    session_executor executor(1);
    session_registry registry(properties, session_limits{}, executor);
    const auto failed = std::get<session_slot>(registry.open("127.0.0.1", Clock::time_point()));
    try {
        BOOST_THROW_EXCEPTION(QOException("probe lost"));
    } catch (...) {
        ASSERT_TRUE(failed.session->exceptionSink().put(boost::current_exception()));
    }
    EXPECT_THROW(registry.rethrow_pending(failed, session_failure_status), DORUZOSessionException);
    const auto next = std::get<session_slot>(registry.open("127.0.0.1", Clock::time_point()));
    const std::string shown = registry.take_status_command(
        next.id, "/message?action=set&format=previousSessionId&data=" + failed.id);
    EXPECT_NE(shown.find("will terminate the session.Exception: probe lost"), std::string::npos) << shown;
    executor.join();
}

// Ended sessions keep their status records for the next tab up to the cap; the one that ended first is
// dropped first, and a live session's record is never dropped.
TEST(SessionRegistry, KeepsTheStatusRecordsOfTheLatestEndedSessionsUpToTheCap) {
    // Sessions start with the shipped configuration.
    const WebServerProperties properties("127.0.0.1", {8006}, true, false, "127.0.0.1", 8005,
                                         (test::sourceDir() / "resources").string(), "/nonexistent",
                                         "/nonexistent", 0, 5);
    session_limits limits;
    limits.kept_finished_statuses = 2;
    session_executor executor(2);
    session_registry registry(properties, limits, executor);
    // Opened 10 s apart, each polled once and with an error of its own to hand on.
    std::vector<session_slot> slots;
    const Clock::time_point start{std::chrono::hours(1)};
    for (int i = 0; i < 4; ++i) {
        slots.push_back(std::get<session_slot>(registry.open("127.0.0.1", start + i * 10s)));
        const session_slot& slot = slots.back();
        slot.session->start();
        registry.mark_started(slot.id);
        registry.mark_polled(slot.id);
        registry.add_message(slot.id, HTTPSessionStatus::error, "failure of session " + slot.id);
    }
    // Sessions 0, 1 and 2 pass the idle time-out one after the other; 3 is still live at the end.
    for (int i = 0; i < 3; ++i) {
        const Clock::time_point idle_past = start + i * 10s + limits.idle_timeout + 1s;
        registry.sweep(idle_past);
        for (int tries = 0; tries < 1000 && !slots[i].session->isFinished(); ++tries) {
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_TRUE(slots[i].session->isFinished());
        registry.sweep(idle_past);
        EXPECT_EQ(registry.find_session(slots[i].id), nullptr);
    }
    const auto next = std::get<session_slot>(registry.open("127.0.0.1", start + 35s));
    const std::pair<const char*, bool> kept[] = {{"0", false}, {"1", true}, {"2", true}, {"3", true}};
    for (const auto& [id, expected] : kept) {
        SCOPED_TRACE(id);
        const std::string shown = registry.take_status_command(
            next.id, std::string("/message?action=set&format=previousSessionId&data=") + id);
        EXPECT_EQ(shown.find(std::string("failure of session ") + id) != std::string::npos, expected)
            << shown;
    }
    registry.terminate_all();
    executor.join();
}

TEST(WebSocketMessageFields, DataRunsToTheEndOfTheMessage) {
    struct field_case {
        const char* name;
        std::string message;
        std::string_view id;
        std::string_view token;
        std::string_view data;
    };
    const field_case cases[] = {
        {"plain", "qoSessionId: 4 \nqoSessionToken:ab\ndata:x", "4", "ab", "x"},
        {"data keeps colons, equals and line breaks",
         "qoSessionId:1\ndata:/?action=set&data=a:b=c\n/?action=get", "1", "",
         "/?action=set&data=a:b=c\n/?action=get"},
        {"a line without a colon is skipped", "junk\nqoSessionId:2", "2", "", ""},
        {"value with a colon", "qoSessionToken:a:b", "", "a:b", ""},
        {"the later line of a name wins", "qoSessionId:1\nqoSessionId:\t3\r\nother:x", "3", "", ""},
        {"white space around names and data", " qoSessionToken :\tt \n data : d \r\n", "", "t", "d"},
        {"nothing but white space", " \n\t\n", "", "", ""},
        {"empty", "", "", "", ""},
    };
    for (const field_case& c : cases) {
        SCOPED_TRACE(c.name);
        const websocket_message_fields fields = message_fields(c.message);
        EXPECT_EQ(fields.session_id, c.id);
        EXPECT_EQ(fields.token, c.token);
        EXPECT_EQ(fields.data, c.data);
    }
}

}  // namespace
}  // namespace kelvor::http::server::testing
