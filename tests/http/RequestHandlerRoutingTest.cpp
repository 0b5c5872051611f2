/*
 * Checks which route a request takes and who may use it. The tests send requests through the
 * fixture and recognise the route by status, content type, body text and cache header. Targets are
 * sorted into static files, the WebSocket handshake and requests that need a session; method, Host
 * and Origin can refuse a request before its route runs. Tests of session routes first create a
 * session with new_session(), so that a refusal cannot come from missing credentials.
 */
#include <gtest/gtest.h>

#include "RequestHandlerFixture.hpp"
#include "base/LogCapture.hpp"

namespace kelvor::http::server::testing {
namespace {

struct route_case {
    const char* name;
    std::string uri;
    int status;
    std::string content_type;  // "" when the check is not about it
    std::string content;       // "" when the check is not about it
};

// The fixture is already a GoogleTest test class, so only the parameter interface is added;
// TestWithParam would bring in a second Test base. Each case gets its own folder and handler.
class Routes : public RequestHandlerTest, public ::testing::WithParamInterface<route_case> {};

TEST_P(Routes, AnswerWithoutASession) {
    const auto& expected = GetParam();
    const reply rep = get(expected.uri);
    EXPECT_EQ(rep.status, expected.status) << rep.body();
    if (!expected.content_type.empty()) {
        EXPECT_EQ(header_of(rep, "Content-Type"), expected.content_type);
    }
    if (!expected.content.empty()) {
        EXPECT_EQ(rep.body(), expected.content);
    }
    EXPECT_FALSE(last_result);
}

// This text in a 400 answer shows that the target was taken for a session route and not looked up
// as a file.
const std::string missing_key = "Missing session key doRUZOSession.";

// The content type separates two kinds of 400: text/html for a path that is refused, text/plain
// with missing_key for a session route called without a session. Escapes are decoded before the
// check, so "%2e%2e" fares like "..", and two dots are refused even inside a name, as in "/a..b".
// "/logo.png" is not looked up as an image because it starts with "/log". "/ws" with a query is no
// longer the handshake. "/css/" is 404 because the fixture puts no index there.
INSTANTIATE_TEST_SUITE_P(
    Paths, Routes,
    ::testing::Values(
        route_case{"static_css", "/css/main.css", 200, "text/css", "body { color: red; }"},
        route_case{"query_is_cut", "/css/main.css?v=3", 200, "text/css", "body { color: red; }"},
        route_case{"missing_file", "/nothing.css", 404, "text/html", ""},
        route_case{"encoded_dot_dot", "/x%2e%2e/y", 400, "text/html", ""},
        route_case{"dot_dot", "/a..b", 400, "text/html", ""},
        route_case{"broken_escape", "/a%4", 400, "text/html", ""},
        route_case{"no_leading_slash", "css/main.css", 400, "text/html", ""},
        route_case{"control_byte_in_static_path", "/plain%01.txt", 400, "text/html", ""},
        route_case{"log_prefix", "/logo.png", 400, "text/plain", missing_key},
        route_case{"ws_with_query_is_a_command", "/ws?x=1", 400, "text/plain", missing_key},
        route_case{"wsx_is_a_command", "/wsx", 400, "text/plain", missing_key},
        route_case{"poll_prefix", "/pollAJAXfoo", 400, "text/plain", missing_key},
        route_case{"command", "/?action=set&path=/a/b&data=1.5", 400, "text/plain", missing_key},
        route_case{"download", "/download/x?id=1", 400, "text/plain", missing_key},
        route_case{"folder_without_index", "/css/", 404, "text/html", ""}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(RequestHandlerTest, StaticFileCarriesTheStaticHeaderSet) {
    const reply rep = get("/css/main.css");
    ASSERT_EQ(rep.status, 200);
    EXPECT_EQ(header_names(rep),
              (std::vector<std::string>{"Content-Length", "Content-Type", "Cache-Control"}));
    // 20 is the byte count of the main.css text that SetUp() writes; the two have to change
    // together.
    EXPECT_EQ(header_of(rep, "Content-Length"), "20");
    EXPECT_EQ(header_of(rep, "Cache-Control"), "max-age=20000, must-revalidate");
}

TEST_F(RequestHandlerTest, PlusInThePathIsASpace) {
    write(resources / "a b.txt", "spaced");
    EXPECT_EQ(get("/a+b.txt").body(), "spaced");
}

TEST_F(RequestHandlerTest, FolderPathServesItsIndex) {
    // Without this file the same path answers 404, as the Routes cases show.
    write(resources / "css/index.html", "<p>css</p>");
    const reply rep = get("/css/");
    EXPECT_EQ(rep.status, 200);
    EXPECT_EQ(rep.body(), "<p>css</p>");
    EXPECT_EQ(header_of(rep, "Content-Type"), "text/html");
}

TEST_F(RequestHandlerTest, StaticRouteServesNothingOutsideTheResourceFolder) {
    // The link's target exists, so the 404 comes from where the link leads and not from a missing
    // file.
    std::filesystem::create_symlink(resources / "../secret.txt", resources / "link.txt");
    EXPECT_EQ(get("/link.txt").status, 404);
    EXPECT_EQ(get("/css").status, 400) << "a folder name without extension is a command";
    // A folder whose name ends in a static extension gets past the command check but is still not
    // a file that can be served.
    std::filesystem::create_directories(resources / "dir.css");
    EXPECT_EQ(get("/dir.css").status, 404);
}

TEST_F(RequestHandlerTest, MethodsOtherThanGetAndPostRunNoRoute) {
    for (const char* method : {"PUT", "HEAD", "DELETE"}) {
        const reply rep = get("/", {}, method);
        EXPECT_EQ(rep.status, 405) << method;
        EXPECT_FALSE(last_result);
    }
    // A GET of "/" creates a session. Finding none here shows that the refused methods stopped
    // before the route had any effect.
    EXPECT_EQ(handler().find_session("0"), nullptr);
    // The method name is accepted in lower case too.
    EXPECT_EQ(get("/css/main.css", {}, "post").status, 200);
}

TEST_F(RequestHandlerTest, HandshakeAnswersWithTheAcceptValueOfTheKey) {
    // Key and accept value are the sample pair from RFC 6455. The accept value is the Base64 form
    // of the SHA-1 hash over the key and a fixed GUID, so any change to that computation shows
    // here.
    const reply rep = get("/ws", {{"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="},
                                  {"Host", "127.0.0.1:8006"},
                                  {"Upgrade", "websocket"}});
    EXPECT_TRUE(last_result);
    EXPECT_EQ(rep.status, 101);
    // After a 101 the connection carries WebSocket frames, so no body may follow the head.
    EXPECT_TRUE(rep.content.empty());
    ASSERT_EQ(rep.headers.size(), 4u);
    EXPECT_EQ(rep.headers[0].name + ": " + rep.headers[0].value, "Upgrade: websocket");
    EXPECT_EQ(rep.headers[1].name + ": " + rep.headers[1].value, "Connection: Upgrade");
    EXPECT_EQ(rep.headers[2].name + ": " + rep.headers[2].value,
              "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    EXPECT_EQ(rep.headers[3].name + ": " + rep.headers[3].value, "Sec-WebSocket-Protocol: qo-ui-protocol");
}

// Every page opens a WebSocket: its headers belong in a debug log, never in the default one, and a
// secret stays out of every log.
TEST_F(RequestHandlerTest, HandshakeHeadersAreLoggedOnlyAtDebugLevel) {
    // Keeps just the header lines, since the captured log can hold other records as well.
    const auto headerLines = [](const test::LogCapture& log) {
        std::vector<std::string> lines = log.records();
        std::erase_if(lines, [](const std::string& line) { return line.find("HTTP Header: ") == std::string::npos; });
        return lines;
    };
    const std::vector<header> headers = {{"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="},
                                         {"Host", "127.0.0.1:8006"},
                                         {"Upgrade", "websocket"}};
    {
        // The inner scope ends this capture before the one at debug level begins.
        test::LogCapture log(logging::warning);
        EXPECT_EQ(get("/ws", headers).status, 101);
        EXPECT_TRUE(headerLines(log).empty());
    }
    test::LogCapture log(logging::debug);
    EXPECT_EQ(get("/ws", headers).status, 101);
    const std::vector<std::string> lines = headerLines(log);
    ASSERT_EQ(lines.size(), 3u);
    // The key's name is logged but its value is masked, while an ordinary header such as Upgrade
    // appears in full.
    EXPECT_NE(lines[0].find("HTTP Header: Sec-WebSocket-Key: ***"), std::string::npos) << lines[0];
    EXPECT_NE(lines[2].find("HTTP Header: Upgrade: websocket"), std::string::npos) << lines[2];
}

TEST_F(RequestHandlerTest, OnlyAWebSocketHandshakeIsUpgraded) {
    struct refusal {
        const char* name;
        const char* method;
        std::vector<header> headers;
    };
    // Each case misses one condition: a handshake has to be a GET with "Upgrade: websocket" and a
    // key that is not empty. The last request after the loop meets them all with different letter
    // case.
    const refusal cases[] = {
        {"no upgrade header", "GET", {{"Sec-WebSocket-Key", "a2V5"}}},
        {"upgrade to something else", "GET", {{"Upgrade", "h2c"}, {"Sec-WebSocket-Key", "a2V5"}}},
        {"no key", "GET", {{"Upgrade", "websocket"}}},
        {"empty key", "GET", {{"Upgrade", "websocket"}, {"Sec-WebSocket-Key", ""}}},
        {"post", "POST", {{"Upgrade", "websocket"}, {"Sec-WebSocket-Key", "a2V5"}}},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.name);
        const reply rep = get("/ws", c.headers, c.method);
        EXPECT_EQ(rep.status, 400);
        EXPECT_FALSE(last_result);
    }
    get("/ws", {{"upgrade", "WebSocket"}, {"sec-websocket-key", "a2V5"}});
    EXPECT_TRUE(last_result) << "header names and the protocol name in any case";
}

struct host_case {
    const char* name;
    const char* host;
    std::vector<std::string> allowed;
    bool served;
};

// DNS rebinding: a foreign name in Host is refused on every route, static files included.
TEST_F(RequestHandlerTest, HostMustNameThisServer) {
    // The name is compared without regard to case, port or a dot at the end, but as a whole:
    // "lab-pc.local.evil.example" does not pass for "lab-pc.local". An empty Host is refused,
    // whereas requests without the header, as new_session() sends them, are served.
    const host_case cases[] = {
        {"loopback address", "127.0.0.1:8006", {}, true},
        {"other loopback address", "127.0.0.2", {}, true},
        {"localhost", "LocalHost:8006", {}, true},
        {"ipv6 loopback", "[::1]:8006", {}, true},
        {"the connection's local address", "127.0.0.1", {}, true},
        {"foreign name", "evil.example:8006", {}, false},
        {"foreign address", "203.0.113.9", {}, false},
        {"empty", "", {}, false},
        {"allowed name", "Lab-PC.local:8006", {"lab-pc.local"}, true},
        {"allowed name with a dot at the end", "lab-pc.local.", {"lab-pc.local"}, true},
        {"near miss of an allowed name", "lab-pc.local.evil.example", {"lab-pc.local"}, false},
    };
    for (const host_case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.allowed_hosts = c.allowed;
        // The handler receives its settings when it is built, so a changed host list needs a new
        // one.
        reset_handler();
        const std::vector<header> headers = {{"Host", c.host}};
        EXPECT_EQ(get("/css/main.css", headers).status, c.served ? 200 : 403);
        const reply creation = get("/", headers);
        EXPECT_EQ(creation.status, c.served ? 200 : 403);
        if (!c.served) {
            // The refusal names the option that would admit the host.
            EXPECT_NE(creation.content.find("--allowed-host"), std::string::npos) << "says what to do";
        }
    }
}

struct origin_case {
    const char* name;
    std::vector<header> headers;
    bool allowed;
};

class Origins : public RequestHandlerTest, public ::testing::WithParamInterface<origin_case> {};

TEST_P(Origins, ForeignOriginsAreRefusedOnStateChangingRequests) {
    const auto& c = GetParam();
    // The case's headers stay untouched, because the requests further down must go out without the
    // upgrade headers.
    std::vector<header> upgrade = c.headers;
    upgrade.push_back({"Upgrade", "websocket"});
    upgrade.push_back({"Sec-WebSocket-Key", "a2V5"});
    const reply handshake = get("/ws", upgrade);
    EXPECT_EQ(handshake.status, c.allowed ? 101 : 403);
    // Has to come before the next get(), which overwrites last_result.
    EXPECT_EQ(last_result, c.allowed);
    const reply creation = get("/", c.headers);
    EXPECT_EQ(creation.status, c.allowed ? 200 : 403);
    EXPECT_EQ(get("/css/main.css", c.headers).status, 200) << "static files stay readable";
}

// An Origin passes when its host and port equal those in Host, in any letter case. Port 9000
// against 8006 is foreign even on the same address. No Origin at all passes; "null" does not, and
// neither does an Origin without a Host to compare it with.
INSTANTIATE_TEST_SUITE_P(
    Headers, Origins,
    ::testing::Values(
        origin_case{"no_origin", {{"Host", "127.0.0.1:8006"}}, true},
        origin_case{"same_origin", {{"Host", "127.0.0.1:8006"}, {"Origin", "http://127.0.0.1:8006"}}, true},
        origin_case{"case_of_host", {{"host", "LOCALHOST:8006"}, {"origin", "http://localhost:8006"}}, true},
        origin_case{"other_port", {{"Host", "127.0.0.1:8006"}, {"Origin", "http://127.0.0.1:9000"}}, false},
        origin_case{"other_site", {{"Host", "127.0.0.1:8006"}, {"Origin", "https://evil.example"}}, false},
        origin_case{"null_origin", {{"Host", "127.0.0.1:8006"}, {"Origin", "null"}}, false},
        origin_case{"origin_without_host", {{"Origin", "http://127.0.0.1:8006"}}, false}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(RequestHandlerTest, ForeignOriginCannotUseASession) {
    // Created without an Origin header, so the credentials are valid and each 403 below is due to
    // the Origin alone. The GET requests are covered too, since a command such as action=set
    // changes state through its query.
    const auto session = new_session();
    const std::vector<header> foreign = {{"Host", "127.0.0.1:8006"}, {"Origin", "http://evil.example"}};
    EXPECT_EQ(session_get(session, "/pollAJAX", "POST", "", foreign).status, 403);
    EXPECT_EQ(session_get(session, "/?action=set&path=/a&format=int&data=1", "GET", "", foreign).status, 403);
    EXPECT_EQ(session_get(session, "/upload", "POST", "x", foreign).status, 403);
    EXPECT_EQ(session_get(session, "/download?id=a", "GET", "", foreign).status, 403);
    EXPECT_EQ(session_get(session, "/message?format=error&data=x", "GET", "", foreign).status, 403);
}

TEST_F(RequestHandlerTest, CommandRunsOnTheSessionWithTheCommandHeaderSet) {
    const auto session = new_session();
    const reply rep = session_get(session, "/?action=set&path=/local/tcbw&format=int&data=1");
    EXPECT_EQ(rep.status, 200);
    EXPECT_TRUE(rep.content.empty());
    EXPECT_EQ(header_names(rep),
              (std::vector<std::string>{"Content-Length", "Content-Type", "Cache-Control"}));
    EXPECT_EQ(header_of(rep, "Content-Type"), "text/plain");
    // Header names and order are the same for static files, commands and polls; the cache value
    // tells them apart: 20000 seconds for files, 2000 for commands, no caching for polls.
    EXPECT_EQ(header_of(rep, "Cache-Control"), "max-age=2000, must-revalidate");

    // Same command with a path that does not exist: the request reaches the session and fails
    // there with 404, unlike the 400 for a missing session.
    const reply unknown = session_get(session, "/?action=set&path=/local/nosuchpath&format=int&data=1");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.content, "Path '/local/nosuchpath' does not exist.");
}

// A command the session cannot read fails that request only; the server and the session go on.
TEST_F(RequestHandlerTest, PollAnswersWithTheDynamicHeaderSet) {
    const auto session = new_session();
    // get() blocks, so this also shows that the first poll of a new session is answered without
    // moving the clock.
    const reply rep = session_get(session, "/pollAJAX", "POST", "");
    EXPECT_EQ(rep.status, 200);
    EXPECT_EQ(header_names(rep),
              (std::vector<std::string>{"Content-Length", "Content-Type", "Cache-Control"}));
    EXPECT_EQ(header_of(rep, "Content-Type"), "application/xhtml+xml");
    EXPECT_EQ(header_of(rep, "Cache-Control"), "no-cache, no-store");
}

}  // namespace
}  // namespace kelvor::http::server::testing
