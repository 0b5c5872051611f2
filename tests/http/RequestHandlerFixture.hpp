/*
 * Runs a real request_handler without a network: requests are built in memory, handed to the
 * handler, and the answers come back through futures. SetUp() lays out the folders, and handler()
 * builds the handler on first use from whatever the settings are by then. get() is the blocking
 * path that other helpers build on; send() is the one for answers that may be held back.
 * new_session() obtains the credentials that session_get() attaches to later requests.
 */
#pragma once

// A request handler over a small resource folder of its own, with a clock the test moves by hand.

#include "http/RequestHandler.hpp"
#include "support/CheckoutPaths.hpp"

#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/Clock.hpp"
#include "base/WebServerProperties.hpp"
#include "session/HTTPSession.hpp"
#include "support/RefusingPort.hpp"

namespace kelvor::http::server::testing {

struct session_credentials {
    std::string id;
    std::string token;
};

class RequestHandlerTest : public ::testing::Test {
protected:
    static constexpr std::chrono::seconds second{1};

    void SetUp() override {
        namespace fs = std::filesystem;
        // Process id and test name keep tests that run at the same time apart. The name of a
        // parameterised test contains a slash, which gives a nested folder; create_directories
        // makes the levels in between.
        root_ = fs::temp_directory_path() / ("kelvor-handler-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        resources = root_ / "resources";
        data = root_ / "data";
        fs::create_directories(resources / "templates");
        fs::create_directories(resources / "css");
        fs::create_directories(data / "Log");
        fs::copy_file(test::sourceDir() / "resources/index.html", resources / "index.html");
        // A session is built with its configuration, texts and the session dialog's frame.
        for (const char* file :
             {"doRuzoConfig.xml", "localization.xml", "qoSignalProps.xml", "templates/sessiondialog.xhtml"}) {
            fs::copy_file(test::sourceDir() / "resources" / file, resources / file);
        }
        write(resources / "css/main.css", "body { color: red; }");
        write(resources / "plain.txt", "plain");
        // Lies one level above the resource folder, so a path or link that leads out of it has a
        // real file to reach.
        write(root_ / "secret.txt", "outside the resource folder");
    }

    void TearDown() override {
        // The handler's destructor has to run before its folders are deleted.
        handler_.reset();
        std::filesystem::remove_all(root_);
    }

    // No sweep unless a request runs one: the tests move the clock by hand.
    static request_handler_settings quiet_settings() {
        request_handler_settings quiet;
        quiet.sweep_interval = std::chrono::hours(1);
        return quiet;
    }

    // The temporary stream closes at the end of the statement, so the file is complete on return.
    // Binary mode keeps line ends as given.
    static void write(const std::filesystem::path& file, const std::string& text) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }

    // Changes to settings, data_server_port or the paths count only if made before the first call
    // or followed by reset_handler(). The properties are replaced only while no handler exists
    // that was built from the old ones.
    request_handler& handler() {
        if (!handler_) {
            properties_ = std::make_unique<WebServerProperties>(
                "127.0.0.1", std::vector<uint16_t>{8006}, true, false, "127.0.0.1", data_server_port.value_or(data_server_.port()),
                resources.string(), (root_ / "setting").string(), data.string(), 255, 5);
            // Replaces any clock a test has put into the settings; time is moved through the
            // fixture's clock member.
            settings.clock = clock.clock();
            handler_ = std::make_unique<request_handler>(180.0, *properties_, settings);
        }
        return *handler_;
    }

    // The next request builds a new handler with the settings as they are then.
    void reset_handler() { handler_.reset(); }

    // Sends a request and returns at once; the answer comes when the handler gives it.
    std::future<request_answer> send(const std::string& uri, std::vector<header> headers = {},
                                     const std::string& method = "GET", const std::string& body = "") {
        request req;
        req.method = method;
        req.uri = uri;
        req.headers = std::move(headers);
        req.content = body;
        req.local_address = "127.0.0.1";
        req.local_port = 8006;
        req.remote_address = remote_address;
        // The answer may come after send() has returned, so the callback shares ownership of the
        // promise. Sharing also keeps the lambda copyable, which a promise held by value would
        // not.
        auto answer = std::make_shared<std::promise<request_answer>>();
        auto future = answer->get_future();
        handler().handle_request(std::move(req),
                                 [answer](request_answer a) { answer->set_value(std::move(a)); });
        return future;
    }

    // Blocks until the handler answers, with no time limit. A request that is answered only after
    // the clock moves needs send() instead, or the test hangs.
    reply get(const std::string& uri, std::vector<header> headers = {}, const std::string& method = "GET",
              const std::string& body = "") {
        request_answer answer = send(uri, std::move(headers), method, body).get();
        last_result = answer.upgrade;
        return answer.rep;
    }

    message_answer message(const std::string& text) {
        // A local promise captured by reference is enough here, unlike in send(), because the
        // function waits for the answer before it returns.
        std::promise<message_answer> answer;
        handler().handle_request_ws(text, connection_executor_.get_executor(),
                                    [&answer](message_answer a) { answer.set_value(std::move(a)); });
        return answer.get_future().get();
    }

    std::vector<header> with_credentials(const session_credentials& session, std::vector<header> more = {}) {
        more.push_back({"qoSessionId", session.id});
        more.push_back({"qoSessionToken", session.token});
        return more;
    }

    reply session_get(const session_credentials& session, const std::string& uri,
                      const std::string& method = "GET", const std::string& body = "",
                      std::vector<header> more = {}) {
        return get(uri, with_credentials(session, std::move(more)), method, body);
    }

    session_credentials new_session() {
        const reply rep = get("/");
        // ASSERT_EQ needs a function returning void, so a failure is recorded and the function
        // goes on; the credentials may then be empty.
        EXPECT_EQ(rep.status, 200) << rep.content;
        session_credentials session;
        for (const header& h : rep.headers) {
            if (h.name == "qoSessionId") {
                session.id = h.value;
            } else if (h.name == "qoSessionToken") {
                session.token = h.value;
            }
        }
        return session;
    }

    // Session threads end shortly after a stop; waits a bounded time for it.
    bool wait_until_finished(const std::string& id) {
        const auto session = handler().find_session(id);
        // At most 1000 waits of 5 ms, about 5 seconds. A session the handler no longer finds
        // counts as finished.
        for (int i = 0; i < 1000 && session && !session->isFinished(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return !session || session->isFinished();
    }

    static std::vector<std::string> header_names(const reply& rep) {
        std::vector<std::string> names;
        for (const header& h : rep.headers) {
            names.push_back(h.name);
        }
        return names;
    }

    static std::string header_of(const reply& rep, const std::string& name) {
        for (const header& h : rep.headers) {
            if (h.name == name) {
                return h.value;
            }
        }
        return "<none>";
    }

    std::filesystem::path resources;
    std::filesystem::path data;
    ManualTime clock{1000 * second};
    request_handler_settings settings = quiet_settings();
    std::string remote_address = "127.0.0.1";
    // Whether the answer to the latest get() asked for an upgrade to WebSocket. send() leaves it
    // alone, and the next get() overwrites it.
    bool last_result = false;
    // The data server of the sessions; none answers when unset.
    std::optional<uint16_t> data_server_port;

private:
    std::filesystem::path root_;
    // Sessions find no data server, whatever other tests run beside this one.
    kelvor::testing::RefusingPort data_server_;
    // Declared before the handler built from it, so it is destroyed after it.
    std::unique_ptr<WebServerProperties> properties_;
    std::unique_ptr<request_handler> handler_;
    // Stands in for a connection's executor, where held polls wait.
    boost::asio::thread_pool connection_executor_{1};
};

}  // namespace kelvor::http::server::testing
