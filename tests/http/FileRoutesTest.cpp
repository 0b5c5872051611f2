/*
 * Sends requests to the upload, download, netlink, log and help routes through the request handler
 * fixture and compares status, headers and body with fixed expectations. Session routes get
 * credentials from new_session(), while the help pages are fetched with a plain get. Upload bodies
 * come mostly from form_body, whose delimiter has to match form_type. Tests that need a log or
 * help page write it below the fixture's data or resources folder before they ask for it. The
 * attachment names and the links of the log page are checked by calling the functions directly,
 * without a request.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>

#include <gmock/gmock.h>

#include "RequestHandlerFixture.hpp"
#include "base/LogCapture.hpp"
#include "http/ContentDisposition.hpp"
#include "http/Routes.hpp"
#include "support/CheckoutPaths.hpp"

namespace kelvor::http::server::testing {
namespace {

// In a body each delimiter is this boundary with two more dashes in front, so "----abc" here
// appears as "------abc" there. Change both together.
const std::string form_type = "multipart/form-data; boundary=----abc";

// Builds a body of exactly one part, closed by the final delimiter. The disposition goes in
// verbatim, so the caller decides whether the part is a file (with a filename) or a plain field.
std::string form_body(const std::string& disposition, const std::string& content) {
    return "------abc\r\nContent-Disposition: " + disposition + "\r\n\r\n" + content + "\r\n------abc--\r\n";
}

// Accepted is said only of a file that was stored: one that no element takes is refused.
TEST_F(RequestHandlerTest, UploadThatNoElementStoresIsNotAccepted) {
    const auto session = new_session();
    // The first target names no element; the second names one together with an action under which
    // it does not store the file. Both have to end in the same refusal.
    for (const char* target : {"/upload", "/upload?id=mainframe&action=upload_nodes"}) {
        SCOPED_TRACE(target);
        const reply rep =
            session_get(session, target, "POST", form_body(R"(form-data; name="f"; filename="a.csv")", "1"),
                        {{"Content-Type", form_type}});
        EXPECT_EQ(rep.status, 400);
        EXPECT_NE(rep.content.find("Ignoring upload."), std::string::npos) << rep.content;
    }
}

struct upload_failure {
    // Becomes the last piece of the test's name, so it has to be unique in the suite and made of
    // letters, digits and underscores.
    const char* name;
    std::string method;
    std::string content_type;
    std::string body;
    int status;
    std::string content;  // "" when not checked
};

// RequestHandlerTest already brings the ::testing::Test base, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second one.
class UploadFailures : public RequestHandlerTest, public ::testing::WithParamInterface<upload_failure> {};

TEST_P(UploadFailures, AreNeverReportedAsAccepted) {
    const auto session = new_session();
    const auto& c = GetParam();
    const reply rep = session_get(session, "/upload", c.method, c.body, {{"Content-Type", c.content_type}});
    EXPECT_EQ(rep.status, c.status);
    if (!c.content.empty()) {
        EXPECT_EQ(rep.content, c.content);
    }
}

// An empty body is the one case answered with 204; the others are 400. A field without a file
// still gets the text "Upload received", so only the status tells that nothing was accepted. The
// size in the last message counts the whole cut body: 11 bytes of delimiter line, 40 of header
// line, 2 of blank line and the single "x" make 54. Editing that body means recounting.
INSTANTIATE_TEST_SUITE_P(
    Bodies, UploadFailures,
    ::testing::Values(
        upload_failure{"get", "GET", form_type, "x", 400, ""},
        upload_failure{"empty_body", "POST", form_type, "", 204, ""},
        upload_failure{
            "not_multipart", "POST", "text/plain", "x", 400,
            "Error: Invalid Content-Type 'text/plain' used for upload (expected: multipart/form-data)\n"},
        upload_failure{"only_a_field", "POST", form_type, form_body(R"(form-data; name="comment")", "hi"),
                       400, "Upload received\n"},
        upload_failure{"cut_body", "POST", form_type,
                       "------abc\r\nContent-Disposition: form-data; name=f\r\n\r\nx", 400,
                       "Error parsing multipart data (payload size 54)\n"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(RequestHandlerTest, UploadForNoSessionIsRefusedAndLogged) {
    const auto session = new_session();
    // The first credentials are empty, the second pair a real session id with a wrong token;
    // knowing the id alone must not be enough.
    for (const session_credentials& who : {session_credentials{}, session_credentials{session.id, "wrong"}}) {
        SCOPED_TRACE(who.id);
        // Each round has a capture of its own, so the record logged in the first cannot satisfy
        // the check in the second.
        test::LogCapture log(logging::error);
        const reply rep = session_get(who, "/upload", "POST", form_body(R"(form-data; name="f"; filename="a.xml")", "x"),
                                      {{"Content-Type", form_type}});
        EXPECT_EQ(rep.status, 400);
        EXPECT_THAT(log.records(), ::testing::Contains("[error] Failed to get sessionId for upload"));
    }
}

// The files of the parts completed before a body is cut or turns malformed are stored and accepted.
TEST_F(RequestHandlerTest, UploadWithAFaultyTailStoresItsCompleteFiles) {
    const std::string settings_file = R"(<?xml version="1.0"?><settings><uiSettings/></settings>)";
    // Ends with the line break after the content but without a delimiter. Each tail starts with
    // the delimiter that completes this part, so the fault always lies in the part after it.
    const std::string complete = "------abc\r\nContent-Disposition: form-data; name=\"file\"; filename=\"cut.xml\"\r\n"
                                 "Content-Type: text/xml\r\n\r\n" + settings_file + "\r\n";
    const struct {
        const char* what;
        std::string tail;
    } cases[] = {{"cut_inside_the_next_part", "------abc\r\nContent-Disposition: form-data; name=\"g\"\r\n\r\nx"},
                 {"malformed_header_in_the_next_part", "------abc\r\nbad header\r\n"}};
    const auto stored = resources.parent_path() / "setting" / "cut.xml";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the second round would pass on the file that the first one left behind.
        std::filesystem::remove(stored);
        const auto session = new_session();
        const reply rep = session_get(session, "/upload?id=seshDialog&action=swupdate_settings", "POST",
                                      complete + c.tail, {{"Content-Type", form_type}});
        EXPECT_EQ(rep.status, 202) << rep.content;
        // A missing file needs no check of its own: the stream then yields an empty string, which
        // differs from the settings text.
        std::ifstream file(stored, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), settings_file);
    }
}

TEST_F(RequestHandlerTest, DownloadSendsTheAttachmentHeaderSet) {
    const auto session = new_session();
    const reply rep = session_get(session, "/download?id=mainframe&action=savedata");
    ASSERT_EQ(rep.status, 200);
    // A list of pairs rather than a map, because Content-Type occurs three times and the order is
    // compared too.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Content-Length", "0"},
        {"Content-Type", "text/plain"},
        {"Content-Type", "application/force-download"},
        {"Content-Type", "application/download"},
        {"Content-Disposition", "attachment;filename=\"measurement.txt\";filename*=UTF-8''measurement.txt"},
        {"Content-Transfer-Encoding", "binary"},
        {"Cache-Control", "must-revalidate, post-check=0, pre-check=0"},
        {"Pragma", "public"},
        {"Expires", "0"}};
    // Stops the test on a different count, as the loop below indexes the reply's headers by the
    // expected size.
    ASSERT_EQ(rep.headers.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(rep.headers[i].name, expected[i].first);
        EXPECT_EQ(rep.headers[i].value, expected[i].second);
    }
}

TEST_F(RequestHandlerTest, MalformedDownloadQueryIsTheClientsFault) {
    const auto session = new_session();
    // The reason is a piece of text searched for in the reply. An empty one is found in any text,
    // so the last case checks the status only.
    const std::pair<const char*, const char*> cases[] = {
        {"/download?x", "every key of the query needs a value"},
        {"/download?id=mainframe&x=1&=2", "empty"},
        {"/download?id=mainframe&action=savedata&x=abc&y=1", ""},
    };
    for (const auto& [target, reason] : cases) {
        SCOPED_TRACE(target);
        const reply rep = session_get(session, target);
        EXPECT_EQ(rep.status, 400) << rep.content;
        EXPECT_NE(rep.content.find(reason), std::string::npos) << rep.content;
    }
    // A well-formed query for an unknown element is told apart from a malformed one: 404 instead
    // of 400.
    EXPECT_EQ(session_get(session, "/download?id=nowhere&action=savedata").status, 404);
}

TEST_F(RequestHandlerTest, NetlinkAllowsNoOtherOrigin) {
    const auto session = new_session();
    const reply rep = session_get(session, "/netlink?id=mainframe&action=get");
    ASSERT_EQ(rep.status, 200);
    // The complete list of names is compared, so an added Access-Control-Allow-Origin header would
    // fail here.
    EXPECT_EQ(header_names(rep),
              (std::vector<std::string>{"Content-Length", "Content-Type", "Cache-Control"}));
    EXPECT_EQ(header_of(rep, "Cache-Control"), "no-cache, no-store");
}

struct disposition_case {
    std::string file_name;
    std::string value;
};

class AttachmentNames : public ::testing::TestWithParam<disposition_case> {};

TEST_P(AttachmentNames, CannotBreakTheHeader) {
    EXPECT_EQ(attachment_disposition(GetParam().file_name), GetParam().value);
}

// In the quoted name every control or non-ASCII byte turns into one underscore, and a quote or
// backslash gets a backslash in front. The filename* form percent-encodes the bytes instead, so
// nothing is lost. The é is two bytes in UTF-8, hence "m__sure.mat" beside "m%C3%A9sure.mat". CR
// and LF become "__", which keeps "Set-Cookie" inside the value instead of starting a new header.
INSTANTIATE_TEST_SUITE_P(
    Names, AttachmentNames,
    ::testing::Values(
        disposition_case{"measurement.txt",
                         "attachment;filename=\"measurement.txt\";filename*=UTF-8''measurement.txt"},
        disposition_case{
            "a\r\nSet-Cookie: x.txt",
            "attachment;filename=\"a__Set-Cookie: x.txt\";filename*=UTF-8''a%0D%0ASet-Cookie%3A%20x.txt"},
        disposition_case{"tab\there\x01.txt",
                         "attachment;filename=\"tab_here_.txt\";filename*=UTF-8''tab%09here%01.txt"},
        disposition_case{"q\"u;o\\.csv",
                         "attachment;filename=\"q\\\"u;o\\\\.csv\";filename*=UTF-8''q%22u%3Bo%5C.csv"},
        disposition_case{"m\xc3\xa9sure.mat",
                         "attachment;filename=\"m__sure.mat\";filename*=UTF-8''m%C3%A9sure.mat"}));

TEST_F(RequestHandlerTest, CommandLogPageNumbersAndEscapesTheLines) {
    const auto session = new_session();
    // Three lines, each closed by a line break, must give three numbers: the last break does not
    // open a fourth line. The last line also holds the page's placeholder, which is replaced in
    // the log text as well.
    write(data / "Log" / ("APIcommands_log_" + session.id + ".txt"),
          "set(\"/dev/a\", 1) < 2\nx & y > z\nrev $websrvrev$\n");
    const reply rep = session_get(session, "/log");
    ASSERT_EQ(rep.status, 200);
    EXPECT_EQ(header_of(rep, "Content-Type"), "application/xhtml+xml");
    EXPECT_NE(
        rep.content.find(
            R"(<pre id="lineNumbersCont"><div class="line-num">1</div><div class="line-num">2</div><div class="line-num">3</div></pre>)"),
        std::string::npos);
    EXPECT_NE(
        rep.content.find(
            R"(<div class="line-code">set("/dev/a", 1) &lt; 2</div><div class="line-code">x &amp; y &gt; z</div><div class="line-code">rev 38985</div>)"),
        std::string::npos);
    EXPECT_NE(rep.content.find("<title>Velmar API Commands Log</title>"), std::string::npos);
    EXPECT_NE(rep.content.find(R"(href="css/doRuzoLog.css?38985")"), std::string::npos);
    EXPECT_EQ(rep.content.find("$websrvrev$"), std::string::npos);
}

TEST_F(RequestHandlerTest, CommandLogPageForAnEmptyOrMissingLog) {
    const auto session = new_session();
    const reply missing = session_get(session, "/log");
    EXPECT_EQ(missing.status, 200);
    // With no log there is still one numbered row, and its number is 0.
    EXPECT_NE(missing.content.find(R"(<div class="line-num">0</div>)"), std::string::npos);
    EXPECT_NE(missing.content.find("API Command Log file <i>APIcommands_log_0.txt</i> not found!"),
              std::string::npos);
    EXPECT_EQ(missing.content.find(data.string()), std::string::npos) << "the data path stays private";
    // The file name relies on the first session of the fixture having the id 0, as the message
    // above does.
    write(data / "Log/APIcommands_log_0.txt", "");
    const reply empty = session_get(session, "/log");
    EXPECT_NE(empty.content.find(R"(<div class="line-code">API Commands Log is empty.</div>)"),
              std::string::npos);
    EXPECT_EQ(session_get({session.id, ""}, "/log").status, 400) << "the log of a session needs its token";
}

// The log page loads only what the shipped resource folder holds.
TEST(CommandLogPage, LinksOnlyFilesThatExist) {
    const std::string page = log_reply("0", "/nonexistent").content;
    // The capture stops at a quote or a question mark, so "css/doRuzoLog.css?38985" is looked up
    // as "css/doRuzoLog.css".
    const std::regex link(R"re((?:href|src)="([^"?]+))re");
    std::size_t links = 0;
    for (auto match = std::sregex_iterator(page.begin(), page.end(), link); match != std::sregex_iterator();
         ++match) {
        ++links;
        const std::string file = (*match)[1];
        EXPECT_TRUE(std::filesystem::is_regular_file(test::sourceDir() / "resources" / file)) << file;
    }
    // Guards against a pass without any check, should the pattern stop matching the page.
    EXPECT_GT(links, 0u);
}

class HelpPages : public RequestHandlerTest {
protected:
    void SetUp() override {
        RequestHandlerTest::SetUp();
        write(resources / "onlinehelp/index.html", "<html><body><sections/></body></html>");
        write(resources / "onlinehelp/noHelpFound.html", "<p>none</p>");
        write(resources / "onlinehelp/sections/setup.html", "<p>setup</p>");
        // This name and the next differ only in case, so the tests need a case-sensitive file
        // system; elsewhere the second write would replace the first.
        write(resources / "onlinehelp/sections/intro.html", "<p>intro</p>");
        write(resources / "onlinehelp/sections/Intro.html", "<p>Intro</p>");
    }

    std::string help(const std::string& uri) {
        const reply rep = get(uri);
        EXPECT_EQ(rep.status, 200) << uri;
        EXPECT_EQ(header_of(rep, "Content-Type"), "application/xhtml+xml");
        return rep.content;
    }
};

TEST_F(HelpPages, AssemblesTheRequestedSections) {
    // Without a choice the sections come in byte order of their names, which puts the capital
    // "Intro" before "intro".
    const std::string all = "<html><body><p>Intro</p><p>intro</p><p>setup</p></body></html>";
    EXPECT_EQ(help("/help"), all);
    // Chosen sections keep the order of the query, and the empty entry between the two semicolons
    // is skipped.
    EXPECT_EQ(help("/help?section=setup;;intro"), "<html><body><p>setup</p><p>intro</p></body></html>");
    EXPECT_EQ(help("/help?section=Intro"), "<html><body><p>Intro</p></body></html>");
    EXPECT_EQ(help("/help?section="), all);
    // A name with a character such as the dash counts as no choice and gives all sections, whereas
    // a well-formed unknown name, as in the last check, gives the noHelpFound page.
    EXPECT_EQ(help("/help?section=a-b"), all);
    // The route matches by prefix, so this path gets the help page too.
    EXPECT_EQ(help("/helpers.js"), all);
    EXPECT_EQ(help("/help?section=nothing"), "<html><body><p>none</p></body></html>");
}

TEST_F(HelpPages, ReadsNothingThroughALinkOutOfTheResourceFolder) {
    // The link itself lies in the sections folder under an ordinary name; only its resolved target
    // is outside. A check of the requested name alone would let it through.
    std::filesystem::create_symlink(resources / "../secret.txt", resources / "onlinehelp/sections/leak.html");
    EXPECT_EQ(help("/help?section=leak"), "<html><body><p>none</p></body></html>");
    EXPECT_EQ(help("/help").find("outside the resource folder"), std::string::npos);
    // The real index has to go first, because create_symlink fails on a path that exists.
    std::filesystem::remove(resources / "onlinehelp/index.html");
    std::filesystem::create_symlink(resources / "../secret.txt", resources / "onlinehelp/index.html");
    EXPECT_EQ(get("/help").status, 404);
}

TEST_F(HelpPages, AndTheLogCheckOriginLikeEveryRoute) {
    const auto session = new_session();
    const std::vector<header> foreign = {{"Host", "127.0.0.1:8006"}, {"Origin", "http://evil.example"}};
    EXPECT_EQ(get("/help", foreign).status, 403);
    // The credentials are valid here, so the refusal can only come from the foreign origin.
    EXPECT_EQ(session_get(session, "/log", "GET", "", foreign).status, 403);
}

TEST_F(HelpPages, MissingIndexIsNotFound) {
    // Unlike an unknown section, which has a fallback page and status 200, a missing index leaves
    // nothing to put the sections into.
    std::filesystem::remove(resources / "onlinehelp/index.html");
    EXPECT_EQ(get("/help").status, 404);
}

}  // namespace
}  // namespace kelvor::http::server::testing
