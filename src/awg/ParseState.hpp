#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kelvor {

// Process-wide state shared by the sequencer lexer, its parser and the code generator. Guarded by
// compileMutex().
extern int32_t lineNumber;
extern bool inComment;
extern bool inLineComment;
extern bool inBlockComment;
// The line where the open block comment began.
extern int32_t blockCommentLine;

using ParserMessageReporter = std::function<void(int32_t line, const std::string& text)>;

bool compileErrorFlag();
void setCompileErrorFlag();
// Replaces the reporter; an empty function restores the default one, which prints
// "Not tracked Warning: <text>" to compilerOutput().
void setParserMessageReporter(ParserMessageReporter reporter);
void reportParserMessage(int32_t line, const std::string& text);
// Clears the error flag and the comment flags and starts counting lines at 1.
void resetCompileState();

}  // namespace kelvor
