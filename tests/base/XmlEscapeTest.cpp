#include "base/XmlEscape.hpp"
#include "base/XmlDecode.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace kelvor {
namespace {

struct EscapeCase {
    std::string input;
    std::string expected;
};

class EscapeXmlCases : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeXmlCases, EscapesElementText) {
    std::string text = GetParam().input;
    escapeXml(text);
    EXPECT_EQ(text, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Entities, EscapeXmlCases,
                         ::testing::Values(EscapeCase{"a<b>&c", "a&lt;b&gt;&amp;c"},
                                           EscapeCase{"&lt; &amp;", "&lt; &amp;"},
                                           EscapeCase{"&quot;", "&amp;quot;"}, EscapeCase{"&#10;", "&#10;"},
                                           EscapeCase{"&#0;", "&amp;#0;"}, EscapeCase{"&#x0A;", "&#x0A;"},
                                           EscapeCase{"&#x1F", "&amp;#x1F"}, EscapeCase{"&#x;", "&amp;#x;"},
                                           EscapeCase{"&", "&amp;"}, EscapeCase{"&gtx", "&gtx"},
                                           EscapeCase{"'\"", "'\""}, EscapeCase{"&#007", "&#007"},
                                           EscapeCase{"", ""}));

// The helper stands for the regular expression the pages were written against; any input must give
// the same text as the expression itself.
TEST(EscapeXml, AgreesWithTheLookAheadExpression) {
    const std::regex ampersand("&(?![gl]t|amp|#[0-9]*[1-9]|#x[0-9a-fA-F]*[1-9a-fA-F];)");
    const std::vector<std::string> pieces = {"&", "#", "x", "0", "1",   "a", "F",
                                             ";", "g", "t", "l", "amp", "<"};
    std::vector<std::string> inputs = {""};
    for (int length = 0; length < 4; ++length) {
        std::vector<std::string> longer;
        for (const auto& prefix : inputs) {
            for (const auto& piece : pieces) {
                longer.push_back(prefix + piece);
            }
        }
        inputs.insert(inputs.end(), longer.begin(), longer.end());
    }
    for (const auto& input : inputs) {
        std::string expected = std::regex_replace(input, ampersand, "&amp;");
        expected = std::regex_replace(expected, std::regex("<"), "&lt;");
        std::string text = input;
        escapeXml(text);
        ASSERT_EQ(text, expected) << "input: " << input;
    }
}

TEST(DecodeXmlText, ReadsEntitiesAsAnXmlReaderDoes) {
    struct Case {
        std::string text, shown;
    };
    const std::vector<Case> cases = {
        {"a &amp; b &lt;c&gt; &quot;d&quot; &apos;", "a & b <c> \"d\" '"},
        {"&#956;V &#x3BC;V &#x1F600;", "\xCE\xBCV \xCE\xBCV \xF0\x9F\x98\x80"},
        // Not references: they stay as they are.
        {"&nbsp; &#; &#x; &#0; &#xD800; &#1114112; &amp &", "&nbsp; &#; &#x; &#0; &#xD800; &#1114112; &amp &"},
        {"&&amp;;", "&&;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(decodeXmlText(c.text), c.shown);
    }
    EXPECT_TRUE(sameShownText("Amplitude (&#956;V)", "Amplitude (\xCE\xBCV)"));
    EXPECT_FALSE(sameShownText("a&amp;", "a&amp;b"));
}

TEST(EscapeXmlAttribute, EscapesQuotesAndEveryAmpersand) {
    EXPECT_EQ(escapeXmlAttribute(R"(a"b'c<d>&amp;)"), "a&quot;b&#39;c&lt;d&gt;&amp;amp;");
}

}  // namespace
}  // namespace kelvor
