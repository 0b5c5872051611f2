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
    int32_t value = 0;  // number; user register
    std::string text;   // name; operator ("+", "<", "&&", "!" ...); function
    std::vector<Expression> operands;
};

struct Statement {
    // The counted loops: a for, a while, a do-while, and a label with a backward goto; the last two run
    // their body before the first test.
    enum Kind {
        declare, assign, setDio, setUserRegister, wait, ifElse, whileLoop, forLoop, doWhileLoop, gotoLoop, repeat,
        switchCases, call
    };
    Kind kind = setDio;
    std::string name;   // variable (declare, assign, the counter of a counted loop) or function (call)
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

    std::string source() const;
};

}  // namespace kelvor::testing
