/*
 * Drives the command line parser with argument lists written as a shell would pass them, and
 * checks the resulting options field by field. Most tests go through one helper, which supplies
 * the program name and the option description; what the parser throws passes through it to the
 * test. The last tests skip parsing and hand a request string straight to the --info answer,
 * checking both the text written and the exit code.
 */
#include "app/CommandLine.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <vector>

namespace kelvor {
namespace {

// Takes the list by value because it puts the program name in front, where argv[0] belongs; argc
// therefore counts one more than the caller's arguments.
CommandLineOptions parse(std::vector<const char*> arguments, uint16_t defaultServerPort = 8005) {
    arguments.insert(arguments.begin(), "qoWebServer");
    return parseCommandLine(static_cast<int>(arguments.size()), arguments.data(),
                            makeOptionsDescription(defaultServerPort));
}

TEST(CommandLine, DefaultsWhenNothingIsGiven) {
    // 8004 differs from the helper's own default of 8005, so finding it in serverPort proves that
    // the default comes from the description.
    const auto options = parse({}, 8004);
    EXPECT_FALSE(options.help);
    EXPECT_EQ(options.ip, "0.0.0.0");
    EXPECT_TRUE(options.ports.empty());
    EXPECT_TRUE(options.webSocket);
    EXPECT_TRUE(options.discovery);
    EXPECT_EQ(options.deviceIp, "");
    EXPECT_TRUE(options.interfaceIp);
    EXPECT_TRUE(options.interfaceUsb);
    EXPECT_FALSE(options.interfacePcie);
    EXPECT_EQ(options.serverIp, "127.0.0.1");
    EXPECT_EQ(options.serverPort, 8004);
    EXPECT_EQ(options.resourcePath, "");
    EXPECT_EQ(options.logPath, "");
    EXPECT_EQ(options.apiLog, 255u);
    EXPECT_EQ(options.autoStart, 0u);
    EXPECT_EQ(options.debug, 3);
    EXPECT_EQ(options.apiLevel, 5);
    EXPECT_FALSE(options.hideConsole);
    EXPECT_TRUE(options.waitOnExit);
    EXPECT_EQ(options.info, "");
}

TEST(CommandLine, CollectsEveryAllowedHost) {
    EXPECT_EQ(parse({"--allowed-host", "lab-pc.local", "--allowed-host", "10.1.2.3"}).allowedHosts,
              (std::vector<std::string>{"lab-pc.local", "10.1.2.3"}));
}

// Booleans are read as 0 and as true. The "-1" after --debug is taken as its value, not as another
// option. -h takes no value.
TEST(CommandLine, ReadsValuesShortNamesAndRepeatedPorts) {
    const auto options =
        parse({"--port",         "8010", "--port",  "8011", "-w",   "0",       "-d", "/data",          "-s",
               "/set",           "-l",   "/log",    "-r",   "/res", "-a",      "2",  "--hide-console", "true",
               "--wait-on-exit", "0",    "--debug", "-1",   "-i",   "version", "-h"});
    // A repeated --port adds to the list in the order given, whereas a second --server-port is an
    // error.
    EXPECT_EQ(options.ports, (std::vector<uint16_t>{8010, 8011}));
    EXPECT_TRUE(options.allowedHosts.empty());
    EXPECT_FALSE(options.webSocket);
    EXPECT_EQ(options.dataPath, "/data");
    EXPECT_EQ(options.settingPath, "/set");
    EXPECT_EQ(options.logPath, "/log");
    EXPECT_EQ(options.resourcePath, "/res");
    EXPECT_EQ(options.autoStart, 2u);
    EXPECT_TRUE(options.hideConsole);
    EXPECT_FALSE(options.waitOnExit);
    EXPECT_EQ(options.debug, -1);
    EXPECT_EQ(options.info, "version");
    EXPECT_TRUE(options.help);
}

// The "1" behind --foo is dropped along with it and does not end up as a port. Parsing goes on
// afterwards, and an unknown option at the end needs no value.
TEST(CommandLine, SkipsUnknownOptions) {
    const auto options = parse({"--foo", "1", "--port", "8010", "--bar"});
    EXPECT_EQ(options.ports, (std::vector<uint16_t>{8010}));
}

// 70000 does not fit the 16 bits of a port, whose largest value is 65535, and must be refused
// rather than wrapped to 4464.
TEST(CommandLine, RejectsBadValuesAndRepeatedSingleOptions) {
    for (const auto& arguments :
         std::vector<std::vector<const char*>>{{"--port", "abc"},
                                               {"--port", "70000"},
                                               {"--server-port", "1", "--server-port", "2"},
                                               {"--websocket", "maybe"},
                                               {"--debug", "x"}}) {
        EXPECT_THROW(parse(arguments), std::exception) << arguments[0] << ' ' << arguments[1];
    }
}

struct InfoCase {
    const char* request;
    const char* output;
    int exitCode;
};

class InfoRequest : public testing::TestWithParam<InfoCase> {};

TEST_P(InfoRequest, AnswersInAnyCase) {
    std::ostringstream out;
    // The answer is an optional exit code; an empty one equals no number, so a request that goes
    // unanswered fails here.
    EXPECT_EQ(answerInfoRequest(GetParam().request, out), GetParam().exitCode);
    EXPECT_EQ(out.str(), GetParam().output);
}

// Case is ignored but abbreviations are not: "rev" is an error with exit code 1, and its message
// goes to the same stream as the answers.
INSTANTIATE_TEST_SUITE_P(
    Requests, InfoRequest,
    testing::Values(InfoCase{"product", "Norvale Velmar Web Server\n", 0}, InfoCase{"Version", "16.04\n", 0},
                    InfoCase{"REVISION", "38985\n", 0},
                    InfoCase{"rev", "Error: unrecognized argument for option '--info'\n", 1}));

// An empty optional means that --info was not given, which differs from an answer with exit code
// 0.
TEST(InfoRequest, NoRequestNoAnswer) {
    std::ostringstream out;
    EXPECT_FALSE(answerInfoRequest("", out).has_value());
    EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace kelvor
