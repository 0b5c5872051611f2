/*
 * Checks how sessions are created, named by requests and WebSocket messages, timed out, failed and
 * stopped. A test usually takes an id and token from new_session and sends them back with
 * session_get or message, then looks at the answer or at the session found through handler(). Ids
 * count up from 0 within a test, which is why some expectations spell them out. Time moves only
 * when a test advances clock, and idle or finished sessions are dealt with by the sweep that a
 * later successful request sets off, so the order of requests matters.
 */
#include <gtest/gtest.h>

#include <boost/exception_ptr.hpp>

#include "RequestHandlerFixture.hpp"
#include "base/Exception.hpp"
#include "base/ExceptionSink.hpp"

namespace kelvor::http::server::testing {
namespace {

// The refusal text quotes the id as the client sent it, so it is the same for a wrong token, an
// unknown id and, with an empty id, a message that names none.
std::string illegal(const std::string& id) {
    return "Illegal session ID '" + id + "' or session not running on current server.";
}

TEST_F(RequestHandlerTest, NewSessionGetsIdTokenAndStartPage) {
    const reply rep = get("/");
    ASSERT_EQ(rep.status, 200);
    EXPECT_FALSE(last_result);
    // Compares the whole list, so an added, missing or reordered header fails the test.
    EXPECT_EQ(header_names(rep), (std::vector<std::string>{"Content-Length", "Content-Type", "Cache-Control",
                                                           "qoSessionId", "qoSessionToken"}));
    EXPECT_EQ(header_of(rep, "qoSessionId"), "0");
    const std::string token = header_of(rep, "qoSessionToken");
    EXPECT_EQ(token.size(), 32u);
    EXPECT_EQ(header_of(rep, "Content-Type"), "application/xhtml+xml");
    EXPECT_NE(rep.content.find(R"(data-session-id="0")"), std::string::npos);
    // The page must carry the same token as the header, as a client may take it from either.
    EXPECT_NE(rep.content.find(R"(data-session-token=")" + token + R"(")"), std::string::npos);
    EXPECT_NE(rep.content.find(R"(data-websocket="true")"), std::string::npos);
    EXPECT_NE(rep.content.find("38985"), std::string::npos);
    EXPECT_EQ(rep.content.find('$'), std::string::npos) << "every marker is filled";

    const auto other = new_session();
    EXPECT_EQ(other.id, "1");
    EXPECT_NE(other.token, token);
}

// Removing the start page makes creation fail after id 0 has been taken. Once the page is back,
// the next session gets id 1, so an id is never handed out twice even when its session did not
// come to life.
TEST_F(RequestHandlerTest, FailedCreationStillUsesUpItsId) {
    std::filesystem::remove(resources / "index.html");
    const reply rep = get("/");
    EXPECT_EQ(rep.status, 500);
    EXPECT_EQ(rep.content.rfind("Starting of new session failed due to following exception: ", 0), 0u)
        << rep.content;
    write(resources / "index.html", "<p/>");
    EXPECT_EQ(new_session().id, "1");
}

// With a limit of 2, the third request for a start page is refused with 503 while the first two
// sessions are still live.
TEST_F(RequestHandlerTest, LiveSessionsAreCapped) {
    settings.sessions.max_sessions = 2;
    new_session();
    new_session();
    const reply refused = get("/");
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(header_of(refused, "Content-Type"), "text/plain");
}

// One way to name session 5 in a request. A case with header_id false relies on the URI alone, and
// found tells whether the poll is answered with 200 or refused with 400.
struct naming_case {
    const char* name;
    std::string uri;
    bool header_id;  // the id travels in a header named QOSESSIONID
    bool with_token;
    bool found;
};

class SessionNaming : public RequestHandlerTest, public ::testing::WithParamInterface<naming_case> {};

// Session 5 is the one we talk to; the URI forms decide which id a request names.
TEST_P(SessionNaming, FindsTheSessionByHeaderOrUri) {
    session_credentials target;
    // Six sessions take the ids 0 to 5, and target keeps the last. Session 3 therefore exists as
    // well, but it has another token: in the amp_wins_over_question case, picking id 3 would fail
    // with the token of session 5.
    for (int i = 0; i < 6; ++i) {
        target = new_session();
    }
    ASSERT_EQ(target.id, "5");
    const auto& c = GetParam();
    std::string uri = c.uri;
    std::vector<header> headers;
    if (c.header_id) {
        headers.push_back({"QOSESSIONID", "5"});
    }
    if (c.with_token) {
        headers.push_back({"qoSessionToken", target.token});
    }
    const reply rep = get(uri, headers, "POST");
    if (c.found) {
        EXPECT_EQ(rep.status, 200) << rep.content;
    } else {
        EXPECT_EQ(rep.status, 400);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, SessionNaming,
    ::testing::Values(
        naming_case{"header_any_case", "/pollAJAX", true, true, true},
        naming_case{"uri_amp_form", "/pollAJAX?x=1&qoSessionId=5&y=2", false, true, true},
        naming_case{"amp_wins_over_question", "/pollAJAX?qoSessionId=3&qoSessionId=5", false, true, true},
        naming_case{"question_form", "/pollAJAX?qoSessionId=5", false, true, true},
        naming_case{"percent_escape_not_decoded", "/pollAJAX?qoSessionId=%35", false, true, false},
        naming_case{"missing_token", "/pollAJAX", true, false, false},
        naming_case{"unknown_id", "/pollAJAX?qoSessionId=9", false, true, false}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A wrong token and an unknown id get the same status and wording, so the answer does not reveal
// whether a session with that id exists. The token may also travel in the URI, while a request
// with no id at all gets a different text.
TEST_F(RequestHandlerTest, WrongTokenIsAnsweredLikeAnUnknownSession) {
    const auto session = new_session();
    const reply wrong = session_get({session.id, std::string(32, '0')}, "/pollAJAX", "POST");
    const reply unknown = session_get({"7", session.token}, "/pollAJAX", "POST");
    EXPECT_EQ(wrong.status, 400);
    EXPECT_EQ(wrong.content, illegal(session.id));
    EXPECT_EQ(unknown.content, illegal("7"));
    const reply token_in_uri = get("/pollAJAX?qoSessionId=0&qoSessionToken=" + session.token, {}, "POST");
    EXPECT_EQ(token_in_uri.status, 200);
    EXPECT_EQ(get("/pollAJAX", {}, "POST").content, "Missing session key doRUZOSession.");
}

// The time-out spares a session that is the only one, even after 10000 idle seconds and a sweep.
TEST_F(RequestHandlerTest, OnlySessionNeverExpires) {
    const auto only = new_session();
    clock += 10000 * second;
    EXPECT_EQ(get("/css/main.css").status, 200);  // a sweep
    EXPECT_EQ(session_get(only, "/pollAJAX", "POST").status, 200);
}

TEST_F(RequestHandlerTest, IdleSessionsStopAfterTheTimeOutAndGoAtTheNextSweep) {
    const auto first = new_session();
    EXPECT_EQ(session_get(first, "/pollAJAX", "POST").status, 200);
    clock += 100 * second;
    const auto second_session = new_session();
    EXPECT_EQ(session_get(second_session, "/pollAJAX", "POST").status, 200);
    clock += 81 * second;  // first: 181 s idle, second: 81 s
    EXPECT_EQ(get("/css/main.css").status, 200);
    // The sweep only asks the session to stop, so the test waits for it to finish. The session
    // stays registered until a later sweep removes it.
    EXPECT_TRUE(wait_until_finished(first.id));
    EXPECT_FALSE(handler().find_session(second_session.id)->isFinished());

    EXPECT_EQ(session_get(second_session, "/pollAJAX", "POST").status, 200);  // this sweep removes the first
    EXPECT_EQ(handler().find_session(first.id), nullptr);
    const reply gone = session_get(first, "/pollAJAX", "POST");
    EXPECT_EQ(gone.status, 400);
    EXPECT_EQ(gone.content, illegal(first.id));

    clock += 180 * second;  // exactly the time-out: not yet later than it
    EXPECT_EQ(get("/css/main.css").status, 200);
    EXPECT_FALSE(handler().find_session(second_session.id)->isFinished());
}

// The first session is 200 s idle, past the 180 s limit, and a second one exists so that it is not
// spared as the only session. It still runs on, because a 404 and a request without a session id
// are answered before any sweep.
TEST_F(RequestHandlerTest, RequestsThatEndEarlyRunNoSweep) {
    const auto first = new_session();
    new_session();
    clock += 200 * second;
    EXPECT_EQ(get("/missing.css").status, 404);
    EXPECT_EQ(get("/pollAJAX", {}, "POST").status, 400);
    EXPECT_FALSE(handler().find_session(first.id)->isFinished());
}

// Throws and catches the exception because boost::current_exception can only capture one that is
// being handled. The result stands in for a failure that a session's own thread would leave in its
// sink.
boost::exception_ptr session_thread_failure(const std::string& text) {
    try {
        BOOST_THROW_EXCEPTION(QOException(text));
    } catch (...) {
        return boost::current_exception();
    }
}

// One session's failure is reported to that session's next request; other sessions go on.
TEST_F(RequestHandlerTest, SessionFailureIsChargedToThatSession) {
    const auto failing = new_session();
    const auto healthy = new_session();
    ASSERT_TRUE(
        handler().find_session(failing.id)->exceptionSink().put(session_thread_failure("probe lost")));

    // The healthy session polls first, which shows that the waiting failure is not handed to
    // whichever request comes next.
    EXPECT_EQ(session_get(healthy, "/pollAJAX", "POST").status, 200);
    const reply failed = session_get(failing, "/pollAJAX", "POST");
    EXPECT_EQ(failed.status, 500);
    EXPECT_EQ(failed.content, "HTTP Server (session id 0): probe lost");
    EXPECT_TRUE(wait_until_finished(failing.id));
    EXPECT_EQ(session_get(healthy, "/pollAJAX", "POST").status, 200);
    EXPECT_EQ(handler().find_session(failing.id), nullptr) << "a finished session goes at the next sweep";
}

TEST_F(RequestHandlerTest, WebSocketMessagesPollTheNamedSession) {
    const auto session = new_session();
    // The space after the colon and the one before the line break are deliberate: the id must
    // still be recognised as the bare number.
    const message_answer answer =
        message("qoSessionId: " + session.id + " \nqoSessionToken:" + session.token);
    // The session's poll answer: the page head and its fragments (here the note that no data server answers).
    EXPECT_EQ(answer.text.rfind("<?xml", 0), 0u) << answer.text;
    EXPECT_NE(answer.text.find("\n<qo>\n"), std::string::npos) << answer.text;
    EXPECT_TRUE(answer.binary->empty());
}

// A message that must be refused, with the id that the error text is expected to quote: empty when
// the message names none. TOKEN in a message stands for the real token of the session, which is
// known only at run time.
struct ws_refusal {
    const char* name;
    std::string message;
    std::string id_in_text;
};

class WebSocketRefusals : public RequestHandlerTest, public ::testing::WithParamInterface<ws_refusal> {};

TEST_P(WebSocketRefusals, GetTheBinaryErrorMessage) {
    const auto session = new_session();
    std::string message = GetParam().message;
    // Filling in a valid token makes the unknown_id case fail because of its id 9 alone.
    if (message.find("TOKEN") != std::string::npos) {
        message.replace(message.find("TOKEN"), 5, session.token);
    }
    const message_answer answer = this->message(message);
    const auto& binary = answer.binary;
    ASSERT_EQ(binary->size(), 1u);
    const std::string text = illegal(GetParam().id_in_text);
    // 400 is 0x0190, so its bytes go out as 0x90, 0x01. The text follows without a length and is
    // closed by a zero byte.
    std::vector<unsigned char> expected = {0x02, 0x90, 0x01};  // 400, least significant byte first
    expected.insert(expected.end(), text.begin(), text.end());
    expected.push_back(0x00);
    EXPECT_EQ(binary->front(), expected);
    EXPECT_EQ(answer.text, "");
}

INSTANTIATE_TEST_SUITE_P(
    Messages, WebSocketRefusals,
    ::testing::Values(ws_refusal{"empty", "", ""}, ws_refusal{"no_id", "data:/?action=x", ""},
                      ws_refusal{"unknown_id", "qoSessionId:9\nqoSessionToken:TOKEN", "9"},
                      ws_refusal{"no_token", "qoSessionId:0", "0"},
                      ws_refusal{"wrong_token",
                                 "qoSessionId:0\nqoSessionToken:00000000000000000000000000000000", "0"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A failure left in the sink reaches a WebSocket client in the same binary layout as a refusal,
// but with status 500, which is 0x01F4 and so goes out as 0xF4, 0x01. The session ends afterwards,
// as it does after a failed HTTP request.
TEST_F(RequestHandlerTest, WebSocketSessionFailureIsAnErrorFrame) {
    const auto session = new_session();
    ASSERT_TRUE(handler().find_session(session.id)->exceptionSink().put(session_thread_failure("boom")));
    const message_answer answer = message("qoSessionId:0\nqoSessionToken:" + session.token + "\ndata:");
    const auto& binary = answer.binary;
    ASSERT_EQ(binary->size(), 1u);
    const std::string text = "HTTP Server (session id 0): boom";
    std::vector<unsigned char> expected = {0x02, 0xF4, 0x01};  // 500
    expected.insert(expected.end(), text.begin(), text.end());
    expected.push_back(0x00);
    EXPECT_EQ(binary->front(), expected);
    EXPECT_TRUE(wait_until_finished(session.id));
}

// Status messages need a valid id and token like any other session request. The second session
// reports id 0, that of the first, as its previous one and is accepted, whereas the last request
// names session 0 with a wrong token and gets 400.
TEST_F(RequestHandlerTest, MessageRouteAcceptsStatusOfItsSession) {
    const auto first = new_session();
    EXPECT_EQ(session_get(first, "/message?action=set&format=error&data=disk%20full").status, 202);
    const auto other = new_session();
    const reply rep = session_get(other, "/message?action=set&format=previousSessionId&data=0");
    EXPECT_EQ(rep.status, 202);
    EXPECT_EQ(header_of(rep, "Content-Type"), "text/html");
    EXPECT_EQ(session_get({"0", std::string(32, 'f')}, "/message?format=error&data=x").status, 400);
}

TEST_F(RequestHandlerTest, StopEndsEverySession) {
    const auto a = new_session();
    const auto b = new_session();
    // Fetched before the stop, because find_session returns null for a stopped session afterwards
    // and its state could no longer be checked.
    const auto session_a = handler().find_session(a.id);
    handler().stop();
    EXPECT_TRUE(session_a->isFinished());
    EXPECT_EQ(handler().find_session(b.id), nullptr);
    // With no sessions left, ending them all again still reports success.
    EXPECT_TRUE(handler().terminate_all_sessions());
}

}  // namespace
}  // namespace kelvor::http::server::testing
