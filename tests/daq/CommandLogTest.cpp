/*
 * Drives LogCommand alone on a string stream, then the same log through DAQConnection on a fake
 * server state, and compares the text that comes out. A call passes a code with its arguments; the
 * code must be in the mask, the suspension count must be zero and the stream intact before a line
 * goes to the stream and, for the connection's own calls, into its last line. The header is
 * written lazily, together with the first line, so a log whose codes are disabled stays empty. The
 * connection tests add the file behind the stream, the nesting of suspensions and a log shared by
 * two connections.
 */
#include "DaqTestSupport.hpp"
#include "base/TempFolder.hpp"
#include "daq/CommandLogCodes.hpp"
#include "daq/LogCommand.hpp"
#include "daq/LogFormaterTelnet.hpp"
#include "node/NodeTree.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace kelvor::test {
namespace {

// The member order matters: log is built from references to stream and lastLine, so both must be
// declared, and thus constructed, before it.
struct LogFixture {
    std::ostringstream stream;
    std::string lastLine;
    LogCommand log{stream, lastLine, 0xFFFFFFFF, std::make_unique<LogFormaterTelnet>()};

    // The lines after the header and the empty line that follows it.
    std::vector<std::string> lines() const {
        // Parses the whole stream text again on each call, so the result reflects what has been
        // logged so far. The newline that ends the last line yields no extra entry.
        std::istringstream text(stream.str());
        std::vector<std::string> out;
        for (std::string line; std::getline(text, line);) {
            out.push_back(line);
        }
        // With nothing logged there are no lines at all, and begin() + 2 would run past the end,
        // hence the size check. After one command the text has three lines (header, empty,
        // command) and one is returned.
        return out.size() > 2 ? std::vector<std::string>(out.begin() + 2, out.end())
                              : std::vector<std::string>{};
    }
};

TEST(LogCommandTest, TelnetLineForms) {
    struct Case {
        std::function<void(LogCommand&)> write;
        std::string line;
    };
    // The argument type selects the number format. A double gets nine decimals and padding, a
    // std::int64_t is written plainly, and the std::uint32_t of listNodes takes the floating form,
    // so 7 becomes 7.000000000. The code 0x8 has no command name and falls back to "# unknown",
    // still followed by its argument.
    const std::vector<Case> cases = {
        {[](LogCommand& l) { l.log(command_log::setDouble, "/dev1/a", 0.5); }, "set /dev1/a    0.500000000"},
        {[](LogCommand& l) { l.log(command_log::setInt, "/dev1/a", std::int64_t{-42}); }, "set /dev1/a -42"},
        {[](LogCommand& l) { l.log(command_log::setByte, "/dev1/a", std::string("abc")); },
         "set /dev1/a abc"},
        {[](LogCommand& l) { l.log(command_log::getDouble, "/dev1/a"); }, "? /dev1/a"},
        {[](LogCommand& l) { l.log(command_log::listNodes, "/", std::uint32_t{7}); }, "ls /    7.000000000"},
        {[](LogCommand& l) { l.log(command_log::poll, 0.25, std::int64_t{100}); },
         "# poll    0.250000000 100"},
        {[](LogCommand& l) { l.log(command_log::sync); }, "# sync"},
        {[](LogCommand& l) { l.log(0x8, "/x"); }, "# unknown /x"},
    };
    for (const auto& c : cases) {
        // A new fixture for each case makes the header appear again, so lines() drops the right
        // two lines and exactly one remains.
        LogFixture f;
        c.write(f.log);
        EXPECT_EQ(f.lastLine, c.line);
        EXPECT_EQ(f.lines(), std::vector<std::string>{c.line});
    }
}

TEST(LogCommandTest, HeaderOnceBeforeTheFirstLineAndNeverInTheLastLine) {
    LogFixture f;
    f.log.log(command_log::setDouble, "/a", 1.0);
    f.log.log(command_log::setDouble, "/b", 2.0);
    std::istringstream text(f.stream.str());
    std::string first, second;
    std::getline(text, first);
    std::getline(text, second);
    // rfind with start position 0 can only match at the very beginning, which makes it a prefix
    // test.
    EXPECT_EQ(first.rfind("# Log sequence recorded on ", 0), 0u) << first;
    // The time of recording differs from run to run, so only its width is checked: 27 characters
    // of text and 19 of date and time give 46.
    EXPECT_EQ(first.size(), std::string("# Log sequence recorded on 2016/08/26 14:03:59").size());
    EXPECT_EQ(second, "");
    // Two commands make four lines in the stream; a header repeated before the second command
    // would raise this count.
    EXPECT_EQ(f.lines().size(), 2u);
    EXPECT_EQ(f.lastLine, "set /b    2.000000000");
}

TEST(LogCommandTest, MaskSuspensionAndBrokenStreamSilenceTheLog) {
    LogFixture f;
    // The mask is a set of code bits. With only setDouble (0x1) enabled, getDouble (0x100) has no
    // bit in common with it.
    f.log.mask = command_log::setDouble;
    f.log.log(command_log::getDouble, "/a");
    EXPECT_EQ(f.stream.str(), "") << "a disabled code writes not even the header";

    // The code is enabled here, so the count alone keeps the line out.
    f.log.suppressCount = 1;
    f.log.log(command_log::setDouble, "/a", 1.0);
    EXPECT_EQ(f.stream.str(), "");

    // The count goes back to zero so that the broken stream is the only remaining reason for
    // silence.
    f.log.suppressCount = 0;
    f.stream.setstate(std::ios::badbit);
    f.log.log(command_log::setDouble, "/a", 1.0);
    // No earlier call in this test stored a line, so an empty string shows that the last line is
    // not updated either when the stream is bad.
    EXPECT_EQ(f.lastLine, "");
}

// Every facade call writes its line under its own code, before it reaches the server.
TEST(DAQConnectionCommandLogTest, EachOperationLogsUnderItsCode) {
    struct Case {
        std::string name;
        // Written as a number in the table instead of a command_log constant, so a changed
        // constant shows up as a failing case.
        std::uint32_t code;
        std::function<void(DAQConnection&)> call;
        std::string line;
    };
    // The lambdas capture bytes and tree by reference, so both must outlive the table. The tree
    // collects poll results for both runs of the poll case and is not examined.
    std::vector<unsigned char> bytes{'h', 'i'};
    DAQNodeTree tree;
    // Several operations share a code and a line: the NoWait setters log like the waiting ones,
    // and getTimeBase logs as the getDouble of the clock base it reads, not with the path it was
    // given.
    const std::vector<Case> cases = {
        {"setDouble", 0x1, [](DAQConnection& c) { c.setDouble("/dev1/x", 1.5); },
         "set /dev1/x    1.500000000"},
        {"setDoubleNoWait", 0x1, [](DAQConnection& c) { c.setDoubleNoWait("/dev1/x", 2); },
         "set /dev1/x    2.000000000"},
        {"setInt", 0x2, [](DAQConnection& c) { c.setInt("/dev1/x", 3); }, "set /dev1/x 3"},
        {"setIntNoWait", 0x2, [](DAQConnection& c) { c.setIntNoWait("/dev1/x", 4); }, "set /dev1/x 4"},
        {"setByte", 0x4, [&](DAQConnection& c) { c.setByte("/dev1/x", bytes); }, "set /dev1/x hi"},
        {"syncSetDouble", 0x10, [](DAQConnection& c) { c.syncSetDouble("/dev1/x", 5); },
         "syncSet /dev1/x    5.000000000"},
        {"getDouble", 0x100, [](DAQConnection& c) { c.getDouble("/dev1/x"); }, "? /dev1/x"},
        {"getTimeBase", 0x100, [](DAQConnection& c) { c.getTimeBase("/dev7/x"); }, "? /dev7/clockbase"},
        {"getInt", 0x200, [](DAQConnection& c) { c.getInt("/dev1/x"); }, "? /dev1/x"},
        {"getByte", 0x400,
         [](DAQConnection& c) {
             std::vector<unsigned char> out;
             c.getByte("/dev1/x", out);
         },
         "? /dev1/x"},
        {"listNodes", 0x10000, [](DAQConnection& c) { c.listNodes("/dev1", 3); }, "ls /dev1    3.000000000"},
        {"subscribe", 0x20000, [](DAQConnection& c) { c.subscribe("/dev1/x"); }, "subs /dev1/x"},
        {"asyncSubscribe", 0x20000, [](DAQConnection& c) { c.asyncSubscribe("/dev1/x", 1); }, "subs /dev1/x"},
        {"unsubscribe", 0x40000, [](DAQConnection& c) { c.unsubscribe("/dev1/x"); }, "unsubs /dev1/x"},
        {"getAsEvent", 0x80000, [](DAQConnection& c) { c.getAsEvent("/dev1/x"); }, "# getAsEvent /dev1/x"},
        {"asyncGetValueAsPollData", 0x80000,
         [](DAQConnection& c) { c.asyncGetValueAsPollData("/dev1/x", 1); }, "# getAsEvent /dev1/x"},
        {"requestValueAsync", 0x80000, [](DAQConnection& c) { c.requestValueAsync("/dev1/x"); },
         "# getAsEvent /dev1/x"},
        {"poll", 0x400000, [&](DAQConnection& c) { c.poll(0.001, 20, tree, 0, 1); },
         "# poll    0.001000000 20"},
        {"sync", 0x2000000, [](DAQConnection& c) { c.sync(); }, "# sync"},
        {"echoDevice", 0x4000000, [](DAQConnection& c) { c.echoDevice("dev1"); }, "# echoDevice dev1"},
    };
    // Declared outside the loop, so the folder outlives the connections that keep log files open
    // in it. The case name in the file name gives each connection a file of its own.
    TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Connected: an unsubscription without a connection is not sent, so not logged.
        FakeConnection on;
        on.connection->connect();
        // getTimeBase refuses a clock base that is not positive and finite, so the fake is given a
        // usable one.
        on.state->doubles["/dev7/clockbase"] = 1e6;
        on.connection->logOn(c.code, (folder.path() / (c.name + "-on.txt")).string());
        c.call(*on.connection);
        EXPECT_EQ(on.connection->takeLastLogLine(), c.line);

        // The counterpart runs on a second connection, whose last line is still empty. Its mask
        // enables all bits except the expected code, for example 0xFFFFFFFE for 0x1, so a line
        // written under a wrong or additional code would be seen.
        FakeConnection off;
        off.connection->connect();
        off.state->doubles["/dev7/clockbase"] = 1e6;
        off.connection->logOn(~c.code, (folder.path() / (c.name + "-off.txt")).string());
        c.call(*off.connection);
        EXPECT_EQ(off.connection->takeLastLogLine(), "") << "logged under another code";
    }
}

TEST(DAQConnectionCommandLogTest, LogOnOpensOneFileAndOnlyChangesTheMaskLater) {
    TempFolder folder;
    const auto first = folder.path() / "first.txt";
    const auto second = folder.path() / "second.txt";
    FakeConnection f;
    // A mask of 0 still opens and creates the file, but enables no code.
    f.connection->logOn(0, first.string());
    f.connection->setDouble("/dev1/x", 1);
    EXPECT_TRUE(std::filesystem::exists(first));
    // The file is empty even after a command, because the header waits for the first line that is
    // really written.
    EXPECT_EQ(std::filesystem::file_size(first), 0u);

    // The log is already open, so this call takes over the new mask and ignores the path.
    f.connection->logOn(command_log::setDouble, second.string());
    f.connection->setDouble("/dev1/x", 1);
    EXPECT_FALSE(std::filesystem::exists(second));
    // The connection is still alive and its log open, so the line must have reached the file
    // without a close.
    std::ifstream in(first);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The newlines on both sides make this match a complete line only; the leading one ends the
    // empty line after the header.
    EXPECT_NE(content.find("\nset /dev1/x    1.000000000\n"), std::string::npos) << content;
}

TEST(DAQConnectionCommandLogTest, LogOnRefusesAFileItCannotOpen) {
    TempFolder folder;
    FakeConnection f;
    try {
        // The parent folder "missing" is never created, so opening the file fails.
        f.connection->logOn(1, (folder.path() / "missing" / "log.txt").string());
        ADD_FAILURE() << "no error";
    } catch (const QOException& error) {
        EXPECT_STREQ(error.what(), "Cannot open log file.");
    }
    // Mask 1 would have enabled setDouble. The empty last line shows that the refused call did not
    // leave its mask behind.
    f.connection->setDouble("/dev1/x", 1);
    EXPECT_EQ(f.connection->takeLastLogLine(), "") << "the mask stays 0";
}

TEST(DAQConnectionCommandLogTest, SuspensionNests) {
    TempFolder folder;
    FakeConnection f;
    f.connection->logOn(0xFFFFFFFF, (folder.path() / "log.txt").string());
    // Suspensions are counted: two of them and one resume leave a count of one, so the first
    // setDouble is silent. The second resume brings it to zero and the line appears.
    f.connection->suspendCommandLog();
    f.connection->suspendCommandLog();
    f.connection->resumeCommandLog();
    f.connection->setDouble("/dev1/x", 1);
    EXPECT_EQ(f.connection->takeLastLogLine(), "");
    f.connection->resumeCommandLog();
    f.connection->setDouble("/dev1/x", 1);
    EXPECT_EQ(f.connection->takeLastLogLine(), "set /dev1/x    1.000000000");
}

// A module's connection writes into its session's log: in the session's mask and style, without taking
// the session's last line (the page's footer shows the session's own calls).
TEST(DAQConnectionCommandLogTest, ASharedLogTakesAnotherConnectionsCallsInItsMaskAndStyle) {
    TempFolder folder;
    const auto file = folder.path() / "session.txt";
    FakeConnection session;
    FakeConnection module;
    session.connection->logOn(command_log::setDouble, file.string());
    module.connection->shareCommandLog(session.connection->commandLogFile());
    module.connection->setDouble("/dev1/pids/0/p", 2);
    // setInt has code 0x2, which the session's mask lacks, so this call must be missing from the
    // file although the module's connection made it.
    module.connection->setInt("/dev1/pids/0/enable", 1);
    EXPECT_EQ(session.connection->takeLastLogLine(), "");
    // The style belongs to the shared log, so the module's next line changes to Python form too,
    // without a call on the module's connection.
    session.connection->setCommandLogStyle(2);
    module.connection->setDouble("/dev1/pids/0/i", 3);
    session.connection->setDouble("/dev1/x", 1);
    EXPECT_EQ(session.connection->takeLastLogLine(), "daq.setDouble('/dev1/x',    1.000000000)");

    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        // Keeps the command lines and skips the header and the empty line, which contain no device
        // path.
        if (line.find("/dev1/") != std::string::npos) {
            lines.push_back(line);
        }
    }
    // Lines of both connections stand in call order, and the first keeps its telnet form because a
    // style change affects later lines only.
    EXPECT_EQ(lines, (std::vector<std::string>{"set /dev1/pids/0/p    2.000000000",
                                               "daq.setDouble('/dev1/pids/0/i',    3.000000000)",
                                               "daq.setDouble('/dev1/x',    1.000000000)"}));
}

// Styles are numbered from 0 to 2; a number beyond that yields an empty name instead of an error.
TEST(LogStyleNameTest, NamesTheThreeStyles) {
    EXPECT_EQ(logStyleName(0), "telnet");
    EXPECT_EQ(logStyleName(1), "matlab");
    EXPECT_EQ(logStyleName(2), "python");
    EXPECT_EQ(logStyleName(3), "");
}

}  // namespace
}  // namespace kelvor::test
