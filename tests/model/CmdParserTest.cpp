#include "model/CmdParser.hpp"

#include <gtest/gtest.h>

#include <boost/lexical_cast.hpp>

#include <functional>
#include <stdexcept>

namespace kelvor {
namespace {

using Texts = std::vector<std::string>;

TEST(CmdParser, ReadsTheFieldsOfACommand) {
    const CmdParser command(
        "action=set&path=/dev/a,/dev/b&format=string&data=1,2&id=plot%2F1&parent=p&x=3.9&y=-3.9&rotation=0.5"
        "&velocity=-2e1&live=01");
    EXPECT_EQ(command.action, "set");
    EXPECT_EQ(command.path, (Texts{"/dev/a", "/dev/b"}));
    EXPECT_EQ(command.data, (Texts{"1", "2"}));
    EXPECT_EQ(command.id, "plot/1");
    EXPECT_EQ(command.parent, "p");
    EXPECT_EQ(command.format, "string");
    EXPECT_EQ(command.x, 3);
    EXPECT_EQ(command.y, -3);
    EXPECT_EQ(command.scale, 1.0);
    EXPECT_EQ(command.rotation, 0.5);
    EXPECT_EQ(command.velocity, -20.0);
    EXPECT_TRUE(command.live);
}

// Where the order of keys, the separators and the escapes decide what a command says.
TEST(CmdParser, OrderingEscapesAndLexicalRules) {
    struct Case {
        const char* query;
        Texts path;
        Texts data;
        Texts tokens;
    };
    const Case cases[] = {
        {"action=set&path=/a,/b&data=1,2",
         {"/a", "/b"},
         {"1", "2"},
         {"action", "set", "path", "/a,/b", "data", "1,2"}},
        {"action=set&path=/a&data=1,2", {"/a"}, {"1,2"}, {"action", "set", "path", "/a", "data", "1,2"}},
        // No path yet when the data were read: split at the commas.
        {"data=1,2&path=/a", {"/a"}, {"1", "2"}, {"data", "1,2", "path", "/a"}},
        // One path: each data key appends one entry.
        {"path=/a&data=x,y&data=z", {"/a"}, {"x,y", "z"}, {"path", "/a", "data", "x,y", "data", "z"}},
        {"action=set&path=", {""}, {}, {"action", "set", "path", ""}},
        {"path=,/b", {"", "/b"}, {}, {"path", ",/b"}},
        // "&" and "=" are the same separator and adjacent ones give empty tokens.
        {"path=/a&data=&id=", {"/a"}, {""}, {"path", "/a", "data", "", "id", ""}},
        {"path&/a=data&v", {"/a"}, {"v"}, {"path", "/a", "data", "v"}},
        // Decoded, then escaped for XHTML; an entity that is already there stays.
        {"path=/a&data=%3Cb%3E", {"/a"}, {"&lt;b&gt;"}, {"path", "/a", "data", "%3Cb%3E"}},
        {"path=/a&data=%26amp;", {"/a"}, {"&amp;"}, {"path", "/a", "data", "%26amp;"}},
        {"path=/a&data=%26x", {"/a"}, {"&amp;x"}, {"path", "/a", "data", "%26x"}},
        {"path=%2Fa%2C%2Fb&data=%3D%26", {"/a,/b"}, {"=&amp;"}, {"path", "%2Fa%2C%2Fb", "data", "%3D%26"}},
        // Lists are cut at raw commas only: an encoded comma stays in its item, with or without a path.
        {"action=rename_nodes&data=a%2Cb.txt", {}, {"a,b.txt"}, {"action", "rename_nodes", "data", "a%2Cb.txt"}},
        {"data=a%2Cb,c&path=/x", {"/x"}, {"a,b", "c"}, {"data", "a%2Cb,c", "path", "/x"}},
        {"path=/a,/b&data=1%2C5,2", {"/a", "/b"}, {"1,5", "2"}, {"path", "/a,/b", "data", "1%2C5,2"}},
        {"Path=/a&DATA=1", {}, {}, {"Path", "/a", "DATA", "1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const CmdParser command(c.query);
        EXPECT_EQ(command.path, c.path);
        EXPECT_EQ(command.data, c.data);
        EXPECT_EQ(command.tokens, c.tokens);
    }
}

// Names of files are read as typed: what the XHTML escaping adds is only in `data`.
TEST(CmdParser, TypedDataIsDecodedButNotEscaped) {
    const CmdParser command("action=rename_nodes&data=a%26amp%3Bb%3Cc,%26lt%3B");
    EXPECT_EQ(command.typedData, (Texts{"a&amp;b<c", "&lt;"}));
    EXPECT_EQ(command.data, (Texts{"a&amp;b&lt;c", "&lt;"}));
}

TEST(CmdParser, NumbersAndFlags) {
    struct Case {
        const char* query;
        std::function<bool(const CmdParser&)> holds;
    };
    const Case cases[] = {
        {"x=-0.99", [](const CmdParser& c) { return c.x == 0; }},
        {"x=2147483647.9", [](const CmdParser& c) { return c.x == 2147483647; }},
        {"y=-2147483648", [](const CmdParser& c) { return c.y == -2147483648; }},
        {"x=1e3&x=2", [](const CmdParser& c) { return c.x == 2; }},
        {"scale=+.5E1", [](const CmdParser& c) { return c.scale == 5.0; }},
        {"live=1", [](const CmdParser& c) { return c.live; }},
        {"live=+01", [](const CmdParser& c) { return c.live; }},
        {"live=-0", [](const CmdParser& c) { return !c.live; }},
        {"live=000", [](const CmdParser& c) { return !c.live; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_TRUE(c.holds(CmdParser(c.query)));
    }
}

TEST(CmdParser, MalformedCommandsFail) {
    const char* const oddTokenCounts[] = {"action=set&path", "", "a=1&b", "path=/a=b"};
    for (const char* query : oddTokenCounts) {
        SCOPED_TRACE(query);
        EXPECT_THROW(CmdParser{query}, std::out_of_range);
    }
    // An empty key is as malformed as a missing value, wherever it stands.
    const char* const emptyKeys[] = {"=x", "=", "path=/a&&data", "action=set&=x", "path=/a==&x"};
    for (const char* query : emptyKeys) {
        SCOPED_TRACE(query);
        EXPECT_THROW(CmdParser{query}, EmptyCommandKey);
    }
    const char* const unreadable[] = {
        "x=",        "x=1a",   "y=1e",    "scale=2+", "rotation=-", "velocity=0x10", "scale=%201",
        "live=true", "live=2", "live=-1", "live=",    "live=+-0",   "live=10",       "scale=1e400"};
    for (const char* query : unreadable) {
        SCOPED_TRACE(query);
        EXPECT_THROW(CmdParser{query}, boost::bad_lexical_cast);
    }
    // They read as numbers, but no handler can use them.
    const char* const unusable[] = {"x=nan",
                                    "y=-inf",
                                    "x=1e12",
                                    "y=-2147483649",
                                    "x=2147483648",
                                    "scale=NaN(1)",
                                    "rotation=infinity",
                                    "velocity=-INF"};
    for (const char* query : unusable) {
        SCOPED_TRACE(query);
        EXPECT_THROW(CmdParser{query}, BadCommandValue);
    }
}

TEST(CmdParser, DecodesEveryPercentEscapeOnce) {
    const std::pair<const char*, const char*> cases[] = {
        {"%0A%09%0D%20%22%23%24", "\n\t\r \"#$"},
        {"%26%2B%2C%2F%3A%3B%3C%3D%3E%3F%40", "&+,/:;<=>?@"},
        {"%5B%5C%5D%5E%60%7B%7C%7D", "[\\]^`{|}"},
        {"%2526", "%26"},  // an escaped "%" is not read again as the start of an escape
        {"%252F", "%2F"},
        {"%2f+%7E%41", "/+~A"},  // either case, every byte; "+" is a plus
        {"%C2%B5V", "\xC2\xB5V"},
        {"%", "%"},
        {"%2", "%2"},
        {"100%", "100%"},
        {"%G1%1G", "%G1%1G"},
        {"a%00b", "a%00b"},
    };
    for (const auto& [value, decoded] : cases) {
        SCOPED_TRACE(value);
        EXPECT_EQ(urlDecode(value), decoded);
    }
}

TEST(CmdParser, CommandQueryIsTheTextAfterTheFirstQuestionMark) {
    std::string query;
    EXPECT_FALSE(commandQuery("/download/index.html", query));
    ASSERT_TRUE(commandQuery("/download?id=a?b", query));
    EXPECT_EQ(query, "id=a");
}

}  // namespace
}  // namespace kelvor
