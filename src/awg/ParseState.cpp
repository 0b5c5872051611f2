/*
 * Keeps the parser's position, comment flags and error flag in process-wide variables and passes
 * messages to a replaceable reporter; resetCompileState restores the variables but leaves the
 * installed reporter in place.
 */
#include "awg/ParseState.hpp"

#include "awg/CompilerOutput.hpp"

#include <ostream>

namespace kelvor {

int32_t lineNumber = 1;
bool inComment = false;
bool inLineComment = false;
bool inBlockComment = false;
int32_t blockCommentLine = 0;

namespace {

bool errorFlag = false;

void printUntrackedParserWarning(int32_t, const std::string& text) {
    compilerOutput() << "Not tracked Warning: " << text << '\n';
}

ParserMessageReporter& reporter() {
    // A function-local static is built on first use, so a reporter can be set even during static
    // initialization.
    static ParserMessageReporter current = printUntrackedParserWarning;
    return current;
}

}  // namespace

bool compileErrorFlag() {
    return errorFlag;
}

void setCompileErrorFlag() {
    errorFlag = true;
}

void setParserMessageReporter(ParserMessageReporter newReporter) {
    reporter() = newReporter ? std::move(newReporter) : ParserMessageReporter(printUntrackedParserWarning);
}

void reportParserMessage(int32_t line, const std::string& text) {
    reporter()(line, text);
}

void resetCompileState() {
    errorFlag = false;
    lineNumber = 1;
    inComment = false;
    inLineComment = false;
    inBlockComment = false;
    blockCommentLine = 0;
}

}  // namespace kelvor
