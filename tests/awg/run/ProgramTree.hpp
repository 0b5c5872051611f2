#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kelvor::testing {

// A sequencer program of the subset that shows its effects without hardware, as a tree: the random
// program generator builds it, prints it as source for the compiler and hands it to the reference
// interpreter, so that neither side needs the compiler's parser.
struct Expression {
    enum Kind { number, name, readDio, readUserRegister, unary, binary, call };
    Kind kind = number;
    int64_t value = 0;  // number (up to 2^32 either sign); user register
    // name; operator ("+", "<", "&&", "!" ...; "/" only between two numbers that it divides exactly);
    // function; "hex" for a number written in hexadecimal
    std::string text;
    std::vector<Expression> operands;
};

struct Statement {
    // The counted loops: a for, a while, a do-while, and a label with a backward goto; the last two run
    // their body before the first test.
    enum Kind {
        declare, assign, setDio, setUserRegister, wait, ifElse, whileLoop, forLoop, doWhileLoop, gotoLoop, repeat,
        switchCases, call, play
    };
    Kind kind = setDio;
    std::string name;   // variable (declare, assign, the counter of a counted loop) or function (call)
    // declare, assign: the variables a chained assignment writes first, in source order (a = b = c = value)
    std::vector<std::string> chained;
    int32_t value = 0;  // user register; wait cycles; the pass count of a counted loop
    // value (none for a declaration without one), condition, count, switch subject, call arguments
    std::vector<Expression> expressions;
    std::vector<std::vector<Statement>> blocks;  // then and else; body; one per case, the default last
    std::vector<int32_t> caseValues;
    bool hasDefault = false;
};

struct Function {
    std::string name;
    std::vector<std::string> parameters;  // all VAR
    std::vector<Statement> body;
    bool returnsValue = false;
    Expression result;  // returned at the end of the body
};

struct Program {
    std::vector<std::pair<std::string, int32_t>> constants;  // const
    std::vector<std::pair<std::string, int32_t>> cvars;      // cvar, never written
    std::vector<Function> functions;
    std::vector<Statement> main;
    // The samples of the one waveform "w" that play statements play; 0: none. Longer than the wave memory
    // holds, it streams.
    int32_t waveSamples = 0;

    std::string source() const;
};

}  // namespace kelvor::testing
