/*
 * Checks the escaping functions for XML text and the decoder that reads it back. escapeXml is
 * lenient: it changes the string in place and keeps references that are already complete, so a
 * text may pass through it twice. escapeXhtmlText also escapes the ampersands of references, which
 * lets decodeXmlText return the original. Fixed cases pin the details, and a generated list of
 * short texts holds both functions to their general rules.
 */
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

// A kept reference needs its semicolon and a number XML allows: &#10; stays, while &#0; and the
// unfinished &#x1F have their ampersand escaped. &quot; is escaped as well, although XML defines
// it. In the last case the stray byte ff and the three bytes of U+FFFE give one replacement each,
// as a forbidden character is replaced whole.
INSTANTIATE_TEST_SUITE_P(Entities, EscapeXmlCases,
                         ::testing::Values(EscapeCase{"a<b>&c", "a&lt;b&gt;&amp;c"},
                                           EscapeCase{"&lt; &amp;", "&lt; &amp;"},
                                           EscapeCase{"&quot;", "&amp;quot;"}, EscapeCase{"&#10;", "&#10;"},
                                           EscapeCase{"&#0;", "&amp;#0;"}, EscapeCase{"&#x0A;", "&#x0A;"},
                                           EscapeCase{"&#x1F", "&amp;#x1F"}, EscapeCase{"&#x;", "&amp;#x;"},
                                           EscapeCase{"&", "&amp;"}, EscapeCase{"'\"", "'\""},
                                           EscapeCase{"", ""},
                                           // Only a complete reference to a character XML allows stays.
                                           EscapeCase{"x&gty.txt", "x&amp;gty.txt"}, EscapeCase{"V&gtW", "V&amp;gtW"},
                                           EscapeCase{"&gtx", "&amp;gtx"}, EscapeCase{"&#007", "&amp;#007"},
                                           EscapeCase{"&#1;", "&amp;#1;"}, EscapeCase{"&#xFFFE;", "&amp;#xFFFE;"},
                                           EscapeCase{"&#xD800;", "&amp;#xD800;"},
                                           EscapeCase{"&#99999999999;", "&amp;#99999999999;"},
                                           EscapeCase{"&#x1F600;", "&#x1F600;"},
                                           // Forbidden characters and bytes that are not UTF-8.
                                           EscapeCase{"a\x01" "b\tc\x7F", "a\xEF\xBF\xBD" "b\tc\x7F"},
                                           EscapeCase{"\xFF\xEF\xBF\xBE", "\xEF\xBF\xBD\xEF\xBF\xBD"}));

// Inputs made of the pieces that matter to references.
std::vector<std::string> referenceLikeTexts() {
    const std::vector<std::string> pieces = {"&", "#", "x", "0", "1", "a", "F", ";", "gt", "l", "amp", "<", "\x01"};
    std::vector<std::string> inputs = {""};
    // Each round extends the whole list by each of the 13 pieces and keeps the old entries, so it
    // grows 14-fold: 1, 14, 196, 2744 and at last 38416 texts of up to four pieces, shorter ones
    // repeated.
    for (int length = 0; length < 4; ++length) {
        std::vector<std::string> longer;
        for (const auto& prefix : inputs) {
            for (const auto& piece : pieces) {
                longer.push_back(prefix + piece);
            }
        }
        inputs.insert(inputs.end(), longer.begin(), longer.end());
    }
    return inputs;
}

// What a browser's XML reader needs: no "<", no forbidden character, and every "&" starting a complete
// reference. Escaping twice changes nothing, so texts escaped on their way stay as they were.
TEST(EscapeXml, AnyTextBecomesWellFormedAndStaysSoWhenEscapedAgain) {
    // The forms that may follow an ampersand in lenient output; quot and apos are not among them.
    const std::regex reference("&(lt|gt|amp|#[0-9]+|#x[0-9a-fA-F]+);");
    for (const auto& input : referenceLikeTexts()) {
        std::string text = input;
        escapeXml(text);
        ASSERT_EQ(text.find('<'), std::string::npos) << input;
        ASSERT_EQ(text.find('\x01'), std::string::npos) << input;
        for (auto at = text.find('&'); at != std::string::npos; at = text.find('&', at + 1)) {
            std::smatch match;
            const std::string rest = text.substr(at);
            // match_continuous ties the match to the start of rest. Without it, a bare ampersand
            // would pass whenever a complete reference came later in the text.
            ASSERT_TRUE(std::regex_search(rest, match, reference, std::regex_constants::match_continuous))
                << "input: " << input << ", escaped: " << text;
        }
        std::string again = text;
        escapeXml(again);
        ASSERT_EQ(again, text) << input;
    }
}

// The strict form shows every text as it is: what a reader decodes is the text itself.
TEST(EscapeXhtmlText, EveryAmpersandIsEscapedAndTheReaderGetsTheTextBack) {
    // The ampersand of an existing &lt; is escaped too, so a reader shows those four characters
    // and not a "<".
    EXPECT_EQ(escapeXhtmlText("&lt;b&gt;.txt"), "&amp;lt;b&amp;gt;.txt");
    EXPECT_EQ(escapeXhtmlText("x&gty<\x01>"), "x&amp;gty&lt;\xEF\xBF\xBD&gt;");
    for (const auto& input : referenceLikeTexts()) {
        // This character becomes U+FFFD, which cannot be turned back, so such texts have no round
        // trip to check.
        if (input.find('\x01') != std::string::npos) {
            continue;
        }
        ASSERT_EQ(decodeXmlText(escapeXhtmlText(input)), input);
        // Strict output holds only complete references, and the lenient function keeps those.
        std::string lenient = escapeXhtmlText(input);
        escapeXml(lenient);
        ASSERT_EQ(lenient, escapeXhtmlText(input)) << "a later lenient escape leaves it";
    }
}

TEST(DecodeXmlText, ReadsEntitiesAsAnXmlReaderDoes) {
    struct Case {
        std::string text, shown;
    };
    // Decoding is a single pass: in "&&amp;;" the reference in the middle becomes "&", and the
    // "&&;" that results is not read again. The number 1114112 is 0x110000, one past the last
    // Unicode code point, so that reference stays as text.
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
    // Texts are compared as a reader would show them, so a numeric reference equals the character
    // it names.
    EXPECT_TRUE(sameShownText("Amplitude (&#956;V)", "Amplitude (\xCE\xBCV)"));
    EXPECT_FALSE(sameShownText("a&amp;", "a&amp;b"));
}

TEST(EscapeXmlAttribute, EscapesQuotesAndEveryAmpersand) {
    // Either kind of quote could end an attribute value, so both become references here, while
    // escapeXml leaves them alone.
    EXPECT_EQ(escapeXmlAttribute(R"(a"b'c<d>&amp;)"), "a&quot;b&#39;c&lt;d&gt;&amp;amp;");
    EXPECT_EQ(escapeXmlAttribute("n\x02"), "n\xEF\xBF\xBD");
}

}  // namespace
}  // namespace kelvor
