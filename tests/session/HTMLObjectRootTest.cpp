/*
 * Drives the root with commands, downloads, uploads and render calls and compares what comes out,
 * often byte for byte. Single commands enter through link. Batches enter through
 * processCommandBatch, which ends at a failing command, or through runBatch, which tells the user
 * and goes on. Their effect shows in a session-local parameter, in a call recorded by a test
 * element, in a pending message or in the next update answer. An answer takes the pending changes
 * with it, so tests that look for one change first take an answer to clear the initial whole page.
 */
#include "session/HTMLObjectRoot.hpp"
#include "support/CheckoutPaths.hpp"

#include <gtest/gtest.h>
#include <boost/lexical_cast.hpp>

#include <filesystem>
#include <fstream>

#include "RootTestSession.hpp"
#include "base/Exception.hpp"
#include "base/UploadParts.hpp"
#include "client/QOAPIException.hpp"
#include "model/LocalParameters.hpp"
#include "session/UpdateAnswer.hpp"

namespace kelvor::test {
namespace {

// The line breaks are part of the expected bytes, here and in the fragment below.
const std::string xhtmlStart = "\n<html xmlns=\"http://www.w3.org/1999/xhtml\">\n";
const std::string head = kUpdateAnswerHead;
const std::string tail = kUpdateAnswerTail;

// The whole page as the root sends it around the given children. With nothing inside, the div
// still has its own closing tag and is not written in the short form.
std::string rootFragment(const std::string& inside) {
    return "<data childid=\"mainframe\" type=\"replace\">" + xhtmlStart +
           "<div id=\"mainframe\" class=\"mainframe\">" + inside + "</div>\n</html>\n</data>\n";
}

// Registers session-local parameters for the paths a test writes, as the session's "/local/" tree does.
struct LocalValues : CallbackRegistrator {
    using CallbackRegistrator::CallbackRegistrator;

    // A path has to be registered before a command writes to it; a set on an unregistered one
    // raises a QOAPIException.
    void addInt(const std::string& path, int64_t initial) {
        ints.emplace_back();
        createLocalParameter(ints.back(), path, initial);
    }
    void addString(const std::string& path, const std::string& initial) {
        strings.emplace_back();
        createLocalParameter(strings.back(), path, initial);
    }

    // These lists keep the registered parameters for as long as the fixture holds this object.
    std::vector<std::shared_ptr<LocalParameterInt>> ints;
    std::vector<std::shared_ptr<LocalParameterString>> strings;
};

class HTMLObjectRootTest : public testing::Test {
protected:
    // The dialog starts as shown, which lets the test of the command queue see it go to 0.
    HTMLObjectRootTest() { locals->addInt("/local/seshdialog/show", 1); }

    RootTestSession session;
    // Built from the session's context, so it has to stay declared after the session.
    std::shared_ptr<LocalValues> locals = std::make_shared<LocalValues>(session.context.page);
};

TEST_F(HTMLObjectRootTest, AnswersAreByteExactForAnEmptyAndANestedPage) {
    // A new root renders once as a whole page, then the page has nothing to say.
    EXPECT_EQ(session.answer(), head + rootFragment("") + tail);
    EXPECT_EQ(session.answer(), head + tail);

    // Children writing on the root's chunk land inside its fragment; one with a chunk of its own follows.
    session.addElement("inline");
    session.addElement("own", true);
    // The root has already been sent, so it is marked to render again with its new children.
    session.root->markChanged();
    EXPECT_EQ(session.answer(), head + rootFragment("<p id=\"inline\"/>") +
                                    "<data childid=\"own\" type=\"replace\"><own/></data>\n" + tail);
}

TEST_F(HTMLObjectRootTest, RerenderCommandSendsTheWholePageAgain) {
    session.addElement("inline");
    session.answer();
    // Only the format "rerender" marks the root; another format leaves the page with nothing to
    // send.
    session.root->link("/?action=command&id=mainframe&format=other");
    EXPECT_EQ(session.answer(), head + tail);
    session.root->link("/?action=command&id=mainframe&format=rerender");
    EXPECT_EQ(session.answer(), head + rootFragment("<p id=\"inline\"/>") + tail);
}

TEST_F(HTMLObjectRootTest, InactiveElementsAreLeftOutOfTheAnswer) {
    const auto hidden = session.addElement("own", true);
    session.answer();
    session.root->link("/?action=hide&path=own&data=1");
    // The element has a chunk of its own, so if it were still active this mark would send its
    // fragment in the next answer.
    hidden->markChanged();
    EXPECT_EQ(session.answer(), head + tail);
    EXPECT_TRUE(hidden->isInactive());
}

TEST_F(HTMLObjectRootTest, ActionsReachTheElementTheyName) {
    const auto element = session.addElement("plot");
    struct Case {
        const char* command;
        const char* call;
    };
    // The horizontal wheel passes x and the vertical one y: the same x=3 and y=4 give "2.5 3" and
    // "-1 4". Pan and gesture find their element by path, the others by id, which leaves pan's id
    // free to name the cursor.
    const Case cases[] = {
        {"/?action=mousewheelh&id=plot&data=2.5&x=3&y=4", "wheelH 2.5 3"},
        {"/?action=mousewheelv&id=plot&data=-1&x=3&y=4", "wheelV -1 4"},
        {"/?action=pan&path=plot&id=cursor&x=5&y=6", "pan 5 6 cursor"},
        {"/?action=clicked&id=plot&data=zoom&x=1&y=2", "clicked zoom 1 2"},
        {"/?action=gesture&path=plot&scale=2&rotation=0.5", "gesture 2 0.5"},
        {"/?action=command&id=plot&format=autoscale", "action autoscale"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // Cleared for each case, so the comparison also fails when a command makes more than one
        // call.
        element->calls.clear();
        session.root->link(c.command);
        EXPECT_EQ(element->calls, std::vector<std::string>{c.call});
    }
    // An id that names nothing is only a warning.
    EXPECT_NO_THROW(session.root->link("/?action=clicked&id=nothing&data=zoom"));
    // An unknown action is passed over too, even though its id names an element that exists.
    EXPECT_NO_THROW(session.root->link("/?action=frobnicate&id=plot"));
}

TEST_F(HTMLObjectRootTest, CommandsMissingWhatTheyNeedRaiseTheirMessage) {
    struct Case {
        const char* command;
        const char* message;
    };
    // Each command lacks something it needs. Pan and gesture carry an id, which does not stand in
    // for the path, and hide has its path but no data.
    const Case cases[] = {
        {"/?action=select", "Path is empty for select command."},
        {"/?action=mousewheelh&data=1", "Path or data is empty for mousewheelh command."},
        {"/?action=mousewheelv&id=plot", "Path or data is empty for mousewheelv command."},
        {"/?action=pan&id=plot", "Path is empty for pan command."},
        {"/?action=hide&path=plot", "Path or data is empty for hide command."},
        {"/?action=clicked&id=plot", "Data is empty for clicked command."},
        {"/?action=gesture&id=plot", "Path is empty for gesture command."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // Caught by hand to compare the message as well as the type. A command that returns
        // normally is reported as a failure, and an exception of another type leaves the loop and
        // fails the test.
        try {
            session.root->link(c.command);
            ADD_FAILURE() << "no error";
        } catch (const QOAPIException& error) {
            EXPECT_EQ(error.getMessage(), c.message);
        }
    }
    // Data that is there but cannot be read raises the conversion's own error, not a
    // QOAPIException. A set without any data raises out_of_range.
    EXPECT_THROW(session.root->link("/?action=mousewheelv&id=plot&data=up"), boost::bad_lexical_cast);
    EXPECT_THROW(session.root->link("/?action=set&path=/local/seshdialog/show"), std::out_of_range);
}

TEST_F(HTMLObjectRootTest, SetWritesSessionLocalValuesAndStopsAtAnUnknownPath) {
    locals->addInt("/local/a", 0);
    locals->addInt("/local/b", 0);
    // Values go to the paths by position: 3 to the first, 4 to the second.
    session.root->link("/?action=set&path=/local/a,/local/b&data=3,4");
    EXPECT_EQ(session.subscription.getInt("/local/a"), 3);
    EXPECT_EQ(session.subscription.getInt("/local/b"), 4);
    // More paths than values: the ones without a value are skipped.
    session.root->link("/?action=set&path=/local/a,/local/b&data=5");
    EXPECT_EQ(session.subscription.getInt("/local/a"), 5);
    EXPECT_EQ(session.subscription.getInt("/local/b"), 4);

    EXPECT_THROW(session.root->processCommandBatch(
                     "?action=set&path=/local/a&data=6;?action=set&path=/local/missing&data=1;"
                     "?action=set&path=/local/b&data=7"),
                 QOAPIException);
    // The command before the failing one keeps its effect; a batch is not undone.
    EXPECT_EQ(session.subscription.getInt("/local/a"), 6);
    EXPECT_EQ(session.subscription.getInt("/local/b"), 4) << "the batch ends at the failing command";

    // A poll's batch refuses the command alone, tells the user, and runs the rest.
    session.root->runBatch("?action=set&path=/local/a&data=8;?action=set&path=/local/missing&data=1;"
                           "?action=set&path=/module/0/sweep/start&format=double&data=5;"
                           "?action=set&path=/local/b&data=9");
    EXPECT_EQ(session.subscription.getInt("/local/a"), 8);
    EXPECT_EQ(session.subscription.getInt("/local/b"), 9);
    // Two of the four commands are refused, the missing local path and the module path. The later
    // one is last in the list.
    ASSERT_GE(session.root->pendingMessages().size(), 2u);
    EXPECT_EQ(session.root->pendingMessages().back(),
              "A command of the page could not be applied and is ignored: Path '/module/0/sweep/start' does not "
              "exist.");
}

TEST_F(HTMLObjectRootTest, TypedNumbersTakeSIPrefixesAndARefusedOneIsToldBesideItsField) {
    locals->addInt("/local/buffer", 10);
    locals->addString("/local/name", "");
    // Clears the first whole page, so the answers below hold just what the commands cause.
    session.answer();
    struct Case {
        const char* command;
        int64_t buffer;
        const char* told;
    };
    // The expected value carries over from case to case: 2k writes 2000, the three refused entries
    // leave it there, and 1.5k then writes 1500. That last one has the format double, yet reaches
    // an integer parameter because its value is whole.
    const Case cases[] = {
        {"/?action=set&path=/local/buffer&id=field&format=int&data=2k", 2000, ""},
        {"/?action=set&path=/local/buffer&id=field&format=int&data=0.5", 2000,
         "<data childid=\"field\" type=\"refused\">\"0.5\" is not a whole number.</data>"},
        {"/?action=set&path=/local/buffer&id=field&format=double&data=NaN", 2000,
         "<data childid=\"field\" type=\"refused\">\"NaN\" is not a finite number.</data>"},
        {"/?action=set&path=/local/buffer&id=field&format=int&data=", 2000,
         "<data childid=\"field\" type=\"refused\">Enter a number.</data>"},
        {"/?action=set&path=/local/buffer&id=field&format=double&data=1.5k", 1500, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        session.root->link(c.command);
        EXPECT_EQ(session.subscription.getInt("/local/buffer"), c.buffer);
        const std::string answer = session.answer();
        // For an accepted entry the expected text is empty and is found in whatever comes, so
        // those cases rest on the stored value. The second answer below shows that a refusal is
        // not repeated.
        EXPECT_NE(answer.find(c.told), std::string::npos) << answer;
        EXPECT_EQ(session.answer().find("refused"), std::string::npos) << "told once";
    }
    // Texts stay texts; a command of no field is told as a message.
    session.root->link("/?action=set&path=/local/name&id=field&format=string&data=100k");
    // With the format string the k is not read as a prefix, so the text does not become 100000.
    EXPECT_EQ(session.subscription.getString("/local/name"), "100k");
    session.root->link("/?action=set&path=/local/buffer&format=double&data=abc");
    ASSERT_EQ(session.root->pendingMessages().size(), 1u);
    EXPECT_EQ(session.root->pendingMessages().front(),
              "\"abc\" is not a number (an SI prefix may follow it, as in 100k or 2.5m).");
}

TEST_F(HTMLObjectRootTest, OnlyTheServerSetsTheSessionId) {
    locals->addString("/local/sessionid", "");
    session.root->link("/?action=set&path=/local/sessionid&format=string&data=7");
    EXPECT_EQ(session.subscription.getString("/local/sessionid"), "7");
    session.root->link("/?action=set&path=/local/sessionid&format=string&data=..%2F..%2Fetc");
    // The refused set raises nothing: the value stays as it was and the reason goes to the pending
    // messages.
    EXPECT_EQ(session.subscription.getString("/local/sessionid"), "7");
    EXPECT_EQ(session.root->pendingMessages().back(), "The session id cannot be changed by the page.");
}

TEST_F(HTMLObjectRootTest, BatchRunsOnlyTheLastSetOfTheSameIdAndPathsAndSkipsEmptyPieces) {
    locals->addInt("/local/a", 0);
    const auto element = session.addElement("plot");
    struct Case {
        const char* batch;
        std::vector<int64_t> values;
    };
    // The UI command log tells which sets ran: each line ends in the value written.
    const auto logFile = session.startWithLogs() / "UIcommands_log_7.txt";
    // A set is dropped when a later one in the batch has the same id and paths. In the third case
    // c writes 1 and then 3, d writes 2 and then 4, so only 3 and 4 run, in that order. In the
    // second case the ids differ and both run, although the path is the same.
    const Case cases[] = {
        {"?action=set&id=c&path=/local/a&data=1;?action=set&id=c&path=/local/a&data=2", {2}},
        {"?action=set&id=c&path=/local/a&data=1;?action=set&id=d&path=/local/a&data=2", {1, 2}},
        {"?action=set&id=c&path=/local/a&data=1;?action=set&id=d&path=/local/a&data=2;"
         "?action=set&id=c&path=/local/a&data=3;?action=set&id=d&path=/local/a&data=4",
         {3, 4}},
        // A piece is read as a single command is: what precedes its "?" does not count.
        {"/?action=set&id=c&path=/local/a&data=1;/x?action=set&id=c&path=/local/a&data=2", {2}},
        // The mend: an empty piece is skipped, the batch still runs.
        {";?action=set&id=c&path=/local/a&data=1;; ?action=set&id=c&path=/local/a&data=2 ;", {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.batch);
        // Emptied before each batch, so the lines read back belong to this case alone.
        std::filesystem::resize_file(logFile, 0);
        session.root->processCommandBatch(c.batch);
        std::vector<int64_t> written;
        for (const std::string& line : RootTestSession::lines(logFile)) {
            // Reads a single digit from the end of the line, '3' - '0' giving 3, so the values in
            // the cases have to stay below 10.
            written.push_back(line.back() - '0');
        }
        EXPECT_EQ(written, c.values);
        EXPECT_EQ(session.subscription.getInt("/local/a"), c.values.back());
    }
    // Two equal clicks are two events, so both must reach the element.
    session.root->processCommandBatch("?action=clicked&id=plot&data=a;?action=clicked&id=plot&data=a");
    EXPECT_EQ(element->calls.size(), 2u) << "only sets are dropped";
}

// The log the session opens when it gets its id, in the log folder below the data folder.
TEST_F(HTMLObjectRootTest, UICommandLogWritesOneLinePerCommandRunAtOnce) {
    const auto logFile = session.startWithLogs() / "UIcommands_log_7.txt";
    // Text without a question mark raises nothing and still gets its line.
    session.root->link("no query at all");
    session.root->link("/?action=unknown");
    EXPECT_ANY_THROW(session.root->link("/?action=select"));
    const std::vector<std::string> lines = RootTestSession::lines(logFile);
    ASSERT_EQ(lines.size(), 2u) << "a failed command is not logged";
    // Eight characters of time come first, with a colon at index 2, then a tab and the command as
    // it was given.
    EXPECT_EQ(lines[0].size(), 8 + std::string("\tno query at all").size()) << lines[0];
    EXPECT_EQ(lines[0][2], ':');
    EXPECT_EQ(lines[0].substr(8), "\tno query at all");
    EXPECT_EQ(lines[1].substr(8), "\t/?action=unknown");
}

// A closed tab is the normal end of its session, not a failure.
TEST_F(HTMLObjectRootTest, UnloadMarksThePageClosedWithoutAnError) {
    EXPECT_FALSE(session.root->pageClosed());
    EXPECT_NO_THROW(session.root->link("/?action=unload"));
    EXPECT_TRUE(session.root->pageClosed());
}

TEST_F(HTMLObjectRootTest, EmptyBatchServesOneQueuedCommand) {
    const auto element = session.addElement("tabs");
    for (const char* format : {"first", "second"}) {
        // Queued commands are already parsed, and their text has no leading question mark.
        auto record = std::make_shared<CmdParser>("action=command&id=tabs&format=" + std::string(format));
        session.queue.push_back(record);
    }
    // An empty batch takes one command from the front of the queue, so two queued commands need
    // two calls. The dialog stays shown until the last has run.
    session.root->processCommandBatch("");
    EXPECT_EQ(element->calls, std::vector<std::string>{"action first"});
    EXPECT_EQ(session.subscription.getInt("/local/seshdialog/show"), 1);
    session.root->processCommandBatch("");
    EXPECT_EQ(element->calls, (std::vector<std::string>{"action first", "action second"}));
    EXPECT_EQ(session.subscription.getInt("/local/seshdialog/show"), 0) << "the queue is done";

    // A queued command for an unknown element raises, whereas link only warns about a click on
    // one.
    session.queue.push_back(std::make_shared<CmdParser>("action=command&id=gone"));
    EXPECT_THROW(session.root->processCommandBatch(""), QOAPIException);
}

TEST_F(HTMLObjectRootTest, DownloadsGoToTheElementByTargetAction) {
    session.addElement("plot");
    struct Case {
        const char* target;
        const char* content;
        const char* extension;
        const char* name;
    };
    // With the element's id, savefigure gives the figure, and savedata or no action at all gives
    // the data. A target without a query, or one that names the root, writes nothing and leaves
    // the extension and name as they were.
    const Case cases[] = {
        {"/download?action=savefigure&id=plot", "figure", "png", "measurement"},
        {"/download?action=savedata&id=plot", "data", "csv", "sweep"},
        {"/download?id=plot", "data", "csv", "sweep"},
        {"/download/plot", "", "txt", "measurement"},
        {"/download?action=savedata&id=mainframe", "", "txt", "measurement"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        DownloadBody out;
        // Both strings go in as defaults and come out changed only when the element serves the
        // download.
        std::string extension = "txt";
        std::string name = "measurement";
        session.root->serveDownload(out, extension, name, c.target);
        EXPECT_EQ(out.takeBytes(), c.content);
        EXPECT_EQ(extension, c.extension);
        EXPECT_EQ(name, c.name);
    }
    DownloadBody out;
    std::string extension;
    std::string name;
    EXPECT_THROW(session.root->serveDownload(out, extension, name, "/download?id=none"), QOAPIException);
}

TEST_F(HTMLObjectRootTest, UploadAnswerEchoesTheFileWhateverTheElementDoes) {
    const auto element = session.addElement("dialog");
    const test::UploadParts parts("setup.xml", "<a/>", "text/xml");
    const HTTPUpload file = parts;
    // The 4 bytes are the length of the content "<a/>".
    const std::string echo = "Uploaded file: setup.xml\nType: text/xml\nSize: 4 bytes\n";

    std::ostringstream taken;
    EXPECT_EQ(session.root->serveUpload(file, "/upload?action=load&id=dialog", taken), UploadOutcome::stored);
    EXPECT_EQ(taken.str(), echo + "taken\n");
    EXPECT_EQ(element->calls, std::vector<std::string>{"upload setup.xml load"});

    std::ostringstream noTarget;
    // Without a target the upload is refused through its outcome and a line of text, not through
    // an exception.
    EXPECT_EQ(session.root->serveUpload(file, "/upload", noTarget), UploadOutcome::refused);
    EXPECT_EQ(noTarget.str(), echo + "The upload names no element. Ignoring upload.\n");

    std::ostringstream unknown;
    EXPECT_THROW(session.root->serveUpload(file, "/upload?id=none", unknown), QOAPIException);
    // The echo is written before the element is looked up, so it is in the stream even when the
    // lookup raises.
    EXPECT_EQ(unknown.str(), echo);
}

TEST_F(HTMLObjectRootTest, PerformanceLogWritesEachLineAtOnceOnlyWhileSwitchedOn) {
    const auto logFile = session.startWithLogs() / "Performance_log_7.txt";
    std::ostringstream unlogged;
    // Rendered before the log is switched on: the expected lines below leave no room for one from
    // this call.
    session.root->renderUpdate(unlogged, nullptr, {0, 0, 1.5f, 2.5f});
    session.root->link("/?action=set&path=/local/logperformance&data=2");
    session.subscription.update(session.tree);
    std::ostringstream answer;
    // With the log on, a single render writes two lines, the first with a size of 0 and the second
    // with the length of the answer.
    session.root->renderUpdate(answer, nullptr, {0, 0, 1.5f, 2.5f});
    std::vector<std::string> lines;
    for (const std::string& line : RootTestSession::lines(logFile)) {
        // The leading eight characters are cut off here, as in the test of the command log, to
        // leave the fixed part for the comparison.
        lines.push_back(line.substr(8));
    }
    EXPECT_EQ(lines,
              (std::vector<std::string>{"\t2\t0\t0\t1.5\t2.5\t",
                                        "\t2\t1\t" + std::to_string(answer.str().size()) + "\t1.5\t2.5\t"}));
}

TEST(HTMLObjectRootIndexPage, IsTheResourceWithItsPlaceholdersFilledAndNoDeclaration) {
    RootTestSession session(nullptr, sourceDir().string() + "/resources");
    session.root->renderIndexHtml();
    const std::string& page = session.root->indexHtml();
    EXPECT_EQ(page.find("<?xml"), std::string::npos);
    EXPECT_NE(page.find(R"(data-session-id="7")"), std::string::npos);
    EXPECT_NE(page.find(R"(data-session-token="0123456789abcdef0123456789abcdef")"), std::string::npos);
    EXPECT_NE(page.find(R"(data-websocket="true")"), std::string::npos);
    EXPECT_NE(page.find(R"(id="mainframe")"), std::string::npos);
    // The resource marks its placeholders with a dollar sign, so one left over means that a
    // placeholder was added without a value to fill it.
    EXPECT_EQ(page.find('$'), std::string::npos) << page;
}

TEST(HTMLObjectRootIndexPage, MalformedResourceRaises) {
    const auto folder = std::filesystem::temp_directory_path() / "kelvor-root-index";
    std::filesystem::create_directories(folder);
    // The body is left open, so the text is not well formed. The stream is a temporary and closes
    // at the end of this statement, which puts the file on disk before it is read.
    std::ofstream(folder / "index.html") << "<html><body></html>";
    RootTestSession session(nullptr, folder.string());
    EXPECT_ANY_THROW(session.root->renderIndexHtml());
    // The check above does not end the test when it fails, so the folder is removed either way.
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kelvor::test
