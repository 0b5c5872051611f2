#pragma once

// The parser's token numbers and value type.
#include "AsmGrammar.hpp"

#include <cstddef>
#include <string_view>

namespace kelvor::detail {

// Tokens of the assembler's text for the line parser, one line at a time: the end of a line is the
// parser's end of input. At each place the longest token wins, and of two as long the earlier kind in
// this order: a number (decimal, "-" decimal, "0x" hex), a label ("name:"), a mnemonic (all lower or all
// upper case), a register ("R"/"r" decimal), a name, ",", a comment ("//"). Blanks and any other byte
// are skipped one by one. Numbers saturate beyond 64 bits; hex ones keep 32 bits (more is out of range).
// Token texts view `text`, which must outlive them. One scanner per run; not shared between threads.
class AsmScanner {
public:
    explicit AsmScanner(std::string_view text) : text_(text) {}

    // The next token of the current line, or 0 at its end.
    int next(ASMSTYPE& value);
    // Skips what the parser left of the current line; the next line starts.
    void nextLine();

private:
    int scan(ASMSTYPE& value);
    int word(ASMSTYPE& value, std::size_t start);
    int number(ASMSTYPE& value, std::size_t start);

    std::string_view text_;
    std::size_t position_ = 0;
    bool atLineEnd_ = false;
};

}  // namespace kelvor::detail
