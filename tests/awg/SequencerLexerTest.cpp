/*
 * Runs the sequencer language's flex scanner over short texts and compares the tokens, the
 * reported messages and the echoed output with expected values. scan() creates and destroys its
 * own scanner, but the line number, the comment flags and the error flag are globals that outlive
 * it. The tests that scan therefore hold a testing::CompileSession meanwhile, a fresh one for each
 * table row, and read the messages back from it as pairs of line and text.
 */
#include "AwgTestSupport.hpp"
#include "SequencerGrammar.hpp"
// The scanner's header declares c_lex in terms of YYSTYPE, so the macro has to be defined before
// that header is included.
#define YYSTYPE C_STYPE
#include "SequencerLexer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvor {
namespace {

// A token as the parser would see it: its kind, and the number or text it carries.
struct Token {
    // Either a token code of the grammar or, for single-character tokens, the character code
    // itself.
    int kind;
    std::string text;
    double number = 0.0;

    // Numbers compare exactly, without tolerance, so an expected constant must be the very double
    // the scanner yields.
    bool operator==(const Token&) const = default;
};

// Lets gtest print readable tokens when two vectors differ.
std::ostream& operator<<(std::ostream& out, const Token& token) {
    return out << "{" << token.kind << ", \"" << token.text << "\", " << token.number << "}";
}

Token identifier(const std::string& text) {
    return {IDENTIFIER, text};
}
Token constantToken(double number) {
    return {CONSTANT, "", number};
}
Token literal(const std::string& text) {
    return {STRING_LITERAL, text};
}
Token character(char c) {
    return {c, ""};
}

// Collects tokens until the scanner returns 0, its end of input. Global scan state is not reset
// here, so a comment left open stays visible to the caller after the return.
std::vector<Token> scan(const std::string& text) {
    yyscan_t scanner = nullptr;
    c_lex_init(&scanner);
    // The explicit length lets a NUL byte inside the text reach the scanner instead of ending it.
    c__scan_bytes(text.data(), static_cast<int>(text.size()), scanner);
    std::vector<Token> tokens;
    C_STYPE value{};
    while (const int kind = c_lex(&value, scanner)) {
        Token token{kind, ""};
        if (kind == CONSTANT) {
            // The value object is shared by all calls of the loop, so a member is read only for
            // the kinds that fill it; after another kind, text could still be a pointer deleted
            // earlier.
            token.number = value.number;
        } else if (kind == IDENTIFIER || kind == STRING_LITERAL) {
            token.text = *value.text;
            // The scanner hands over a heap string with these two kinds, and the receiver has to
            // release it.
            delete value.text;
        }
        tokens.push_back(token);
    }
    // Also frees the buffer that c__scan_bytes made.
    c_lex_destroy(scanner);
    return tokens;
}

TEST(SequencerLexerTest, ScansLiteralsOperatorsAndKeywords) {
    struct Case {
        const char* text;
        std::vector<Token> tokens;
    };
    // A leading zero does not mean octal: 012 is 12. An incomplete exponent or prefix and a type
    // suffix split off as identifiers, so 1e gives 1 and e. Literals keep their quotes and L
    // prefix, and single quotes yield the same kind as double quotes.
    const Case cases[] = {
        {"x+=1;", {identifier("x"), {ADD_ASSIGN, ""}, constantToken(1.0), character(';')}},
        {"0X1f 0x1F", {constantToken(31.0), constantToken(31.0)}},
        {"0xFFFFFFFF", {constantToken(4294967295.0)}},
        {"0b101", {constantToken(5.0)}},
        {"012 09", {constantToken(12.0), constantToken(9.0)}},
        {"3000000000", {constantToken(3000000000.0)}},
        {"1. .5 1e5 5.e3 .5e-3",
         {constantToken(1.0), constantToken(0.5), constantToken(1e5), constantToken(5e3), constantToken(0.5e-3)}},
        {"1e", {constantToken(1.0), identifier("e")}},
        {"0x", {constantToken(0.0), identifier("x")}},
        {"1u 1L 1.5f",
         {constantToken(1.0), identifier("u"), constantToken(1.0), identifier("L"), constantToken(1.5), identifier("f")}},
        {"while while1 While", {{WHILE, ""}, identifier("while1"), identifier("While")}},
        // Storage classes of the same names exist in this namespace: the tokens are named by their type.
        {"var cvar wave repeat",
         {{c_tokentype::VAR, ""}, {c_tokentype::CVAR, ""}, {c_tokentype::WAVE, ""}, {REPEAT, ""}}},
        {"<% %> <: :>", {character('{'), character('}'), character('['), character(']')}},
        {"a->b", {identifier("a"), {PTR_OP, ""}, identifier("b")}},
        {">>= >> >", {{RIGHT_ASSIGN, ""}, {RIGHT_OP, ""}, character('>')}},
        {"\"a(1)\" L\"x\" 'c' '\\''",
         {literal("\"a(1)\""), literal("L\"x\""), literal("'c'"), literal("'\\''")}},
        {"\"x\\\"y\"", {literal("\"x\\\"y\"")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        testing::CompileSession session;
        EXPECT_EQ(scan(c.text), c.tokens);
        EXPECT_TRUE(session.messages().empty());
    }
}

TEST(SequencerLexerTest, CommentsDropTokensButKeepScanning) {
    struct Case {
        const char* text;
        std::vector<Token> tokens;
        std::vector<std::pair<int32_t, std::string>> messages;
    };
    const Case cases[] = {
        {"a /* \"*/\" */ b", {identifier("a"), identifier("b")}, {}},
        {"a /* /* */ b */", {identifier("a"), identifier("b")}, {{1, "unexpected token '*/'"}}},
        {"a // x */ y\nb", {identifier("a"), identifier("b")}, {}},
        {"a */ b", {identifier("a"), identifier("b")}, {{1, "unexpected token '*/'"}}},
        {"/* // */ a", {identifier("a")}, {}},
        {"/* never closed\n a b", {}, {}},
        {"// # inside\n#", {}, {{2, "Unexpected character"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        testing::CompileSession session;
        EXPECT_EQ(scan(c.text), c.tokens);
        EXPECT_EQ(session.messages(), c.messages);
    }
}

TEST(SequencerLexerTest, UnexpectedCharactersAreReportedAtTheirLineAndSkipped) {
    testing::CompileSession session;
    const std::string text = std::string("a\r\n#\n\"open\nb") + '\0' + "c\n\xc3";
    EXPECT_EQ(scan(text),
              (std::vector<Token>{identifier("a"), identifier("open"), identifier("b"), identifier("c")}));
    const std::vector<std::pair<int32_t, std::string>> expected = {{2, "Unexpected character"},
                                                                   {3, "Unexpected character"},
                                                                   {4, "Unexpected character"},
                                                                   {5, "Unexpected character"}};
    EXPECT_EQ(session.messages(), expected);
    // Each skipped byte is echoed with a newline after it.
    EXPECT_EQ(session.output(), std::string("#\n\"\n") + '\0' + "\n\xc3\n");
    EXPECT_EQ(lineNumber, 5);
}

TEST(SequencerLexerTest, ALiteralBeyondSixtyFourBitsIsReportedAndScanningGoesOn) {
    testing::CompileSession session;
    const std::string ones(65, '1');
    // Both rejected literals need 65 bits and leave no token behind. The last one, sixteen F
    // digits, is the largest that fits.
    EXPECT_EQ(scan("0b" + ones + " x 0x1FFFFFFFFFFFFFFFF\n0xFFFFFFFFFFFFFFFF"),
              (std::vector<Token>{identifier("x"), constantToken(18446744073709551615.0)}));
    const std::vector<std::pair<int32_t, std::string>> expected = {{1, "stoull argument out of range"},
                                                                   {1, "stoull argument out of range"}};
    EXPECT_EQ(session.messages(), expected);
}

TEST(SequencerLexerTest, ADecimalLiteralBeyondTheLargestDoubleIsReportedAtItsLine) {
    testing::CompileSession session;
    const std::string digits(400, '9');
    // Only overflow is reported: 1e-999 underflows to a constant 0, while 300 nines still fit
    // below the double limit of about 1.8e308.
    EXPECT_EQ(scan("a\n" + digits + " b\n1e999\n1.5e999 1e-999 " + digits.substr(0, 300)),
              (std::vector<Token>{identifier("a"), identifier("b"), constantToken(0.0), constantToken(std::stod(digits.substr(0, 300)))}));
    const std::vector<std::pair<int32_t, std::string>> expected = {{2, "stoull argument out of range"},
                                                                   {3, "stoull argument out of range"},
                                                                   {4, "stoull argument out of range"}};
    EXPECT_EQ(session.messages(), expected);
}

TEST(SequencerLexerTest, ResetStartsAtLineOneWithoutOpenComment) {
    testing::CompileSession session;
    // Two newlines inside the open comment move the line from 1 to 3, which gives the reset
    // something to undo.
    scan("/* open\n\n");
    EXPECT_TRUE(inComment);
    EXPECT_EQ(lineNumber, 3);
    setCompileErrorFlag();
    resetCompileState();
    EXPECT_FALSE(inComment || inLineComment || inBlockComment || compileErrorFlag());
    EXPECT_EQ(lineNumber, 1);
}

TEST(SequencerLexerTest, TheDefaultReporterPrintsAnUntrackedWarning) {
    testing::CompileSession session;
    // An empty reporter selects the default one, which prints the text without the line number and
    // leaves the error flag alone.
    setParserMessageReporter({});
    reportParserMessage(4, "Unexpected character");
    EXPECT_EQ(session.output(), "Not tracked Warning: Unexpected character\n");
    EXPECT_FALSE(compileErrorFlag());
}

}  // namespace
}  // namespace kelvor
