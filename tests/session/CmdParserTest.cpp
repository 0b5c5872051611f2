/*
 * Pins how a command's text is split into fields, how escapes are decoded and which part of a
 * target is its query.
 */
#include "session/CmdParser.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kelvor {
namespace {

TEST(CmdParser, ReadsTheFieldsOfACommand) {
    const CmdParser command("action=set&path=/dev/a,/dev/b&format=string&data=1,2&id=plot%2F1&parent=p");
    EXPECT_EQ(command.action, "set");
    EXPECT_EQ(command.path, (std::vector<std::string>{"/dev/a", "/dev/b"}));
    EXPECT_EQ(command.data, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(command.id, "plot/1");
    EXPECT_EQ(command.parent, "p");
    EXPECT_EQ(command.format, "string");
}

TEST(CmdParser, DataOfASinglePathIsOneEscapedValue) {
    // With one path the comma does not split: each data field gives one value, and its angle
    // brackets are HTML-escaped.
    const CmdParser command("path=/a&data=x,<y>&data=z");
    EXPECT_EQ(command.data, (std::vector<std::string>{"x,&lt;y&gt;", "z"}));
}

TEST(CmdParser, KeyWithoutValueFails) {
    EXPECT_THROW(CmdParser("action=set&path"), std::out_of_range);
    EXPECT_THROW(CmdParser(""), std::out_of_range);
}

TEST(CmdParser, DecodesOnlyTheFixedUpperCaseEscapes) {
    // %25 is decoded before %26, so %2526 becomes %26 and then &. %2541 stays at %41, which is not
    // among the escapes decoded.
    EXPECT_EQ(urlDecode("%2526"), "&");
    EXPECT_EQ(urlDecode("%2541"), "%41");
    EXPECT_EQ(urlDecode("%2f+%7E%20"), "%2f+%7E ");
}

TEST(CmdParser, CommandQueryIsTheTextAfterTheFirstQuestionMark) {
    std::string query;
    EXPECT_FALSE(commandQuery("/download/index.html", query));
    // The second question mark ends the query.
    ASSERT_TRUE(commandQuery("/download?id=a?b", query));
    EXPECT_EQ(query, "id=a");
}

}  // namespace
}  // namespace kelvor
