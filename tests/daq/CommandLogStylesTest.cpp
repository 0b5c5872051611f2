// The telnet, Matlab and Python styles of the API command log, and the module log beside it.

#include "DaqTestSupport.hpp"
#include "base/Exception.hpp"
#include "base/LogCapture.hpp"
#include "base/TempFolder.hpp"
#include "daq/CommandLogCodes.hpp"
#include "daq/LogCommand.hpp"
#include "daq/LogModuleCommand.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

namespace kelvor::test {
namespace {

// These values are handed to makeLogFormater and setCommandLogStyle as they are, so they must
// match the numbers the library uses. A style of 3 is already refused.
constexpr std::uint32_t telnet = 0;
constexpr std::uint32_t matlab = 1;
constexpr std::uint32_t python = 2;

// The lines of a text, with every local time stamp replaced by "T".
std::vector<std::string> linesOf(const std::string& text) {
    // Static, so the pattern is compiled once and not at each call.
    static const std::regex stamp(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d)");
    std::istringstream in(std::regex_replace(text, stamp, "T"));
    std::vector<std::string> lines;
    // Blank lines are kept, which lets the tests check the empty line in a header. The newline
    // that ends the text adds no extra entry.
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// A connection whose log writes into a file of a temporary folder.
struct LoggedConnection {
    // The order of these members matters. The reference needs the fake connection and the file
    // name needs the folder, so both come after what they use. Destruction runs in reverse, so the
    // fake connection goes before its folder.
    TempFolder folder;
    FakeConnection fake;
    DAQConnection& connection = *fake.connection;
    std::filesystem::path file = folder.path() / "APIcommands_log_1.txt";

    // A mask of 0 leaves API calls and the file header out while module lines are still written.
    // Choosing the style after logOn is early enough, because the header appears only with the
    // first logged line.
    explicit LoggedConnection(std::uint32_t style, std::uint32_t mask = 0xFF) {
        connection.logOn(mask, file.string());
        connection.setCommandLogStyle(style);
    }
    // Reads the file while the connection still has it open, so a test sees only what the log has
    // flushed by then.
    std::vector<std::string> lines() const {
        std::ifstream in(file);
        return linesOf(std::string(std::istreambuf_iterator<char>(in), {}));
    }
};

TEST(CommandLogStylesTest, ApiLineFormsOfEachStyle) {
    struct Case {
        std::uint32_t style;
        std::function<void(LogCommand&)> write;
        std::string line;
    };
    const auto setHalf = [](LogCommand& l) { l.log(command_log::setDouble, "/dev1/a", 0.5); };
    const auto sync = [](LogCommand& l) { l.log(command_log::sync); };
    const auto poll = [](LogCommand& l) { l.log(command_log::poll, 0.25, std::int64_t{100}); };
    // No style has a command for code 0x8. The expected lines all start with the comment sign of
    // their language, so a replayed script skips them.
    const auto unknown = [](LogCommand& l) { l.log(0x8, "/x"); };
    const auto setText = [](LogCommand& l) { l.log(command_log::setByte, "/dev1/a", std::string("x'y")); };
    const std::vector<Case> cases = {
        {matlab, setHalf, "qoDAQ('setDouble', '/dev1/a',    0.500000000);"},
        {python, setHalf, "daq.setDouble('/dev1/a',    0.500000000)"},
        {matlab, sync, "qoDAQ('sync');"},
        {python, sync, "daq.sync()"},
        {matlab, poll, "qoDAQ('poll',    0.250000000, 100);"},
        {python, poll, "daq.poll(   0.250000000, 100)"},
        {matlab, unknown, "% Unknown command code for qoDAQ('nnn', '/x');"},
        {python, unknown, "# Unknown command code 8'/x')"},
        {telnet, unknown, "# unknown /x"},
        {matlab, setText, "qoDAQ('setByte', '/dev1/a', 'x''y');"},
        {python, setText, "daq.setByte('/dev1/a', 'x\\'y')"},
        {telnet, setText, "set /dev1/a x'y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::ostringstream stream;
        std::string lastLine;
        // The log command writes through to lastLine, which is why the local string can be checked
        // after the call. The stream is needed to build it but is not examined.
        LogCommand log{stream, lastLine, 0xFFFFFFFF, makeLogFormater(c.style)};
        c.write(log);
        EXPECT_EQ(lastLine, c.line);
    }
}

TEST(CommandLogStylesTest, QuotesAndBackslashesBecomeLiteralsOfTheLanguage) {
    const std::string path = R"(/dev1/it's\a)";
    // Matlab doubles the quote and keeps the backslash, Python puts a backslash before both, and
    // telnet has no literals and leaves the path bare.
    EXPECT_EQ(makeLogFormater(matlab)->quotePath(path), R"('/dev1/it''s\a')");
    EXPECT_EQ(makeLogFormater(python)->quotePath(path), R"('/dev1/it\'s\\a')");
    EXPECT_EQ(makeLogFormater(telnet)->quotePath(path), path);
}

TEST(CommandLogStylesTest, ALineWithAControlCharacterIsDroppedWithAWarning) {
    LogCapture capture(logging::warning);
    LoggedConnection logged(python);
    // Written out, the newline would end the command and leave "import os" as a statement of its
    // own in the recorded script.
    logged.connection.setDouble("/dev1/a\nimport os", 1.0);
    // The same rule holds for values: here the path is plain and the escape character sits in the
    // data.
    logged.connection.setByte("/dev1/a", std::vector<unsigned char>{'o', 0x1B, 'k'});
    // A dropped line does not become the last line either, so a caller cannot pick it up from
    // there.
    EXPECT_EQ(logged.connection.takeLastLogLine(), "");
    ASSERT_EQ(capture.records().size(), 2u);
    EXPECT_EQ(capture.records()[0],
              "[warning] Command log line dropped: a path or text holds a control character.");
}

TEST(CommandLogStylesTest, HeadersOfEachStyle) {
    struct Case {
        std::uint32_t style;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {telnet, {"# Log sequence recorded on T", "", "set /a    1.000000000"}},
        {matlab,
         {"function doRuzo(host, port)", "% Log sequence recorded on T", "qoDAQ('connect', host, port);", "",
          "qoDAQ('setDouble', '/a',    1.000000000);"}},
        {python,
         {"#import time", "import kelvor.qoPython as qo", "# Log sequence recorded on T",
          "daq = qo.qoDAQServer('127.0.0.1', 8004)", "daq.setDouble('/a',    1.000000000)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        LoggedConnection logged(c.style);
        // This first call brings out the header as well as its own line. Only the Python header
        // names the server address; the Matlab one takes host and port as function arguments.
        logged.connection.setDouble("/a", 1.0);
        EXPECT_EQ(logged.lines(), c.lines);
    }
}

TEST(CommandLogStylesTest, AnIllegalStyleRaisesAndKeepsTheFormatter) {
    LoggedConnection logged(matlab);
    try {
        logged.connection.setCommandLogStyle(3);
        // Reached only when nothing was thrown. ADD_FAILURE records the failure without throwing,
        // so the catch below does not take it.
        ADD_FAILURE() << "no error";
    } catch (const QOException& error) {
        EXPECT_STREQ(error.what(), "Illegal format type for logger.");
        EXPECT_EQ(error.getResultCode(), 0x8000);
    }
    // Shows that the refused style left the Matlab formatter in place and the log usable.
    logged.connection.setDouble("/a", 1.0);
    EXPECT_EQ(logged.connection.takeLastLogLine(), "qoDAQ('setDouble', '/a',    1.000000000);");
}

TEST(CommandLogStylesTest, TheHeaderIsWrittenOnceEvenWhenTheStyleChanges) {
    LoggedConnection logged(telnet);
    logged.connection.setDouble("/a", 1.0);
    // Only later lines change: the telnet header and the first command stay as written, and no
    // Python header or server line is added before the second command.
    logged.connection.setCommandLogStyle(python);
    logged.connection.setDouble("/b", 2.0);
    EXPECT_EQ(logged.lines(),
              (std::vector<std::string>{"# Log sequence recorded on T", "", "set /a    1.000000000",
                                        "daq.setDouble('/b',    2.000000000)"}));
}

TEST(ModuleCommandLogTest, LineFormsAndTheCreationLineOfEachStyle) {
    struct Case {
        std::uint32_t style;
        std::vector<std::string> lines;
    };
    // The first logged call brings out the creation lines, where "trigger" becomes the command
    // word "record". After execute, Matlab and Python get a polling loop that is commented out, so
    // replaying the log does not wait for the module.
    const std::vector<Case> cases = {
        {telnet,
         {"# Starting module trigger on T", "# module set trigger/delay    0.000001234",
          "# module set trigger/type 3", "# module save trigger/file 'a'", "# module execute"}},
        {matlab,
         {"% Starting module trigger on T", "h = qoDAQ('record');",
          "qoDAQ('set', h, 'trigger/delay',    0.000001234);", "qoDAQ('set', h, 'trigger/type', 3);",
          "qoDAQ('save', h, 'trigger/file', '''a''');", "qoDAQ('execute', h);", "%result = [];",
          "%while ~qoDAQ('finished', h)", "  %pause(1);", "  %result = qoDAQ('read', h);",
          "  %fprintf('Progress %0.0f%%\\n', qoDAQ('progress', h) * 100);",
          "  % Using intermediate reads you can plot an ongoing function.", "%end"}},
        {python,
         {"# Starting module trigger on T", "h = daq.record()", "h.set('trigger/delay',    0.000001234)",
          "h.set('trigger/type', 3)", "h.save('trigger/file', '\\'a\\'')", "h.execute()", "#result = 0",
          "#while not h.finished():", "  #time.sleep(1);", "  #result = h.read()",
          "  #print \"Progress %.2f%%\\r\" %(h.progress() * 100)",
          "  # Using intermediate reads you can plot an ongoing function."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        LoggedConnection logged(c.style, 0);
        LogModuleCommand module(logged.connection, module_log::allCodes, "trigger");
        // Has to come before the first log call, because the creation line is written then and in
        // the style of that moment.
        module.updateStyle(c.style);
        module.log(module_log::set, "trigger/delay", 1.234e-6);
        module.log(module_log::set, "trigger/type", std::int64_t{3});
        // The text contains quotes itself, so the scripts show them escaped inside the literal:
        // '''a''' in Matlab and '\'a\'' in Python. Telnet writes it unchanged.
        module.log(module_log::save, "trigger/file", std::string("'a'"));
        module.log(module_log::execute);
        EXPECT_EQ(logged.lines(), c.lines) << "no file header with an API mask of 0";
    }
}

TEST(ModuleCommandLogTest, WhatTheModuleLogLeavesOut) {
    LoggedConnection logged(telnet, 0);
    // Never logs anything, so its creation line must not appear: constructing a handle alone
    // writes nothing.
    LogModuleCommand silent(logged.connection, module_log::allCodes, "sweep");
    LogModuleCommand module(logged.connection, module_log::allCodes, "zoomFFT");
    // These queries are left out even though the mask admits all codes, and they do not bring out
    // the creation line.
    for (const auto code : {module_log::finished, module_log::stopped, module_log::progress}) {
        module.log(code);
    }
    EXPECT_EQ(logged.lines(), std::vector<std::string>{}) << "neither a creation line nor a call";

    // finish, unsubscribe of "*", finish, unsubscribe of "*": the repeated pair is written once.
    module.log(module_log::finish);
    module.log(module_log::unsubscribe, "*");
    module.log(module_log::finish);
    module.log(module_log::unsubscribe, "*");
    // The fifth call has no finish before it and counts as no repeated pair, so it is written:
    // five calls leave three lines after the header.
    module.log(module_log::unsubscribe, "*");
    EXPECT_EQ(logged.lines(), (std::vector<std::string>{"# Starting module zoomFFT on T", "# module finish",
                                                        "# module unsubscribe *", "# module unsubscribe *"}));
}

TEST(ModuleCommandLogTest, TheCreationLineWaitsWhileTheLogIsSuspended) {
    LoggedConnection logged(python, 0);
    LogModuleCommand module(logged.connection, module_log::allCodes, "sweep");
    module.updateStyle(python);
    logged.connection.suspendCommandLog();
    // This call is lost and not written later, so sweep/start is missing from the expected lines.
    // The creation line is only put off: it comes with the first line after the log resumes.
    module.log(module_log::set, "sweep/start", 1000.0);
    logged.connection.resumeCommandLog();
    module.log(module_log::set, "sweep/stop", 2000.0);
    EXPECT_EQ(logged.lines(), (std::vector<std::string>{"# Starting module sweep on T", "h = daq.sweep()",
                                                        "h.set('sweep/stop',  2000.000000000)"}));
}

TEST(ModuleCommandLogTest, AHandleWithAStyleSourceWritesEachLineInTheSessionsStyleOfTheMoment) {
    LoggedConnection logged(matlab, 0);
    // Captured by reference below, so each assignment takes effect at the next logged line. The
    // variable has to outlive the module handle.
    std::uint32_t sessionStyle = matlab;
    // Never told of a style: what the session's style is when a line is written counts.
    LogModuleCommand module(logged.connection, module_log::allCodes, "saveEngine",
                            [&] { return sessionStyle; });
    module.log(module_log::execute);
    sessionStyle = python;
    // The line switches to Python, yet the creation line is not repeated: the Matlab one above it
    // stays the only one.
    module.log(module_log::set, "saveEngine/fileformat", std::int64_t{1});
    // An unknown style keeps the one in use.
    sessionStyle = 7;
    module.log(module_log::set, "saveEngine/fileformat", std::int64_t{2});
    const std::vector<std::string> lines = logged.lines();
    // Stops the test before the indexing below could run past a short list.
    ASSERT_GE(lines.size(), 4U);
    EXPECT_EQ(lines[0], "% Starting module saveEngine on T");
    EXPECT_EQ(lines[1], "h = qoDAQ('saveEngine');");
    EXPECT_EQ(lines[2], "qoDAQ('execute', h);");
    // Counted from the end, because the commented polling loop that follows execute lies between
    // these lines and the first three.
    EXPECT_EQ(lines[lines.size() - 2], "h.set('saveEngine/fileformat', 1)");
    EXPECT_EQ(lines.back(), "h.set('saveEngine/fileformat', 2)");
}

TEST(ModuleCommandLogTest, AnUnknownModuleNameWarnsAndLeavesTheWordEmpty) {
    // Set up before the handle, so that a warning given during its construction would be captured
    // as well.
    LogCapture capture(logging::warning);
    LoggedConnection logged(matlab, 0);
    LogModuleCommand module(logged.connection, module_log::allCodes, "mystery");
    module.updateStyle(matlab);
    module.log(module_log::get, "mystery/x");
    // The log goes on with an empty command word, and later lines still refer to h.
    EXPECT_EQ(logged.lines(), (std::vector<std::string>{"% Starting module mystery on T", "h = qoDAQ('');",
                                                        "qoDAQ('get', h, 'mystery/x');"}));
    // The full list is compared, so the warning must come exactly once, although both a creation
    // line and a call were written.
    EXPECT_EQ(capture.records(), std::vector<std::string>{"[warning] Unknown module name for 'mystery'."});
}

}  // namespace
}  // namespace kelvor::test
