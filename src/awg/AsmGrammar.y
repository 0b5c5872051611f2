%code requires {
#include <cstdint>
#include <string>

#include "awg/AsmParseState.hpp"
}

%code {
// Grammar of one assembler line: an optional label, an optional instruction, an optional comment.
#include "awg/CompilerOutput.hpp"
#include "awg/Opcodes.hpp"
#include "awg/SyntaxErrorText.hpp"

#include <cstdio>
#include <ostream>

int asmlex(ASMSTYPE* value, void* scanner);
void asmerror(kelvor::detail::AsmLineResult* result, void* scanner, const char* message);

namespace {

using kelvor::detail::AsmOperand;
using kelvor::detail::AsmRecord;
using kelvor::detail::asmParseState;

void addInstruction(kelvor::detail::AsmLineResult& result, uint32_t opcode)
{
    AsmRecord& record = result.record.emplace();
    record.opcode = opcode;
    record.address = asmParseState().instructionCounter++;
    record.operands = std::move(result.operands);
}

}  // namespace
}

%define api.prefix {asm}
%define api.pure full
%define parse.error custom
%parse-param {kelvor::detail::AsmLineResult* result}
%param {void* scanner}
// One known conflict, resolved by shifting: a comment token after a comment continues it.
%expect 1

%union {
    int64_t number;
    uint32_t opcode;
    kelvor::detail::AsmText text;
}

%token <opcode> CMD
%token NOP TOKEN_COMMENT
%token <number> REGISTER
%token TOKEN_SEP
%token <text> LABEL STRING
%token <number> NUMBER


%start input

%%

// An empty line is an empty "line", so the line counter counts it too.
input
    : line { ++asmParseState().parseLineCounter; }
    ;

// The instruction of a line goes straight into the result.
line
    : %empty
    | cmd
    | lbl
    | lbl cmd
    | line comment
    ;

comment
    : TOKEN_COMMENT
    | comment NUMBER
    | comment STRING
    | comment CMD
    | comment NOP
    | comment REGISTER
    | comment LABEL
    | comment TOKEN_COMMENT
    | comment TOKEN_SEP
    ;

lbl
    : LABEL {
        auto& state = asmParseState();
        state.labels.define(state.instructionCounter, $1.view());
    }
    ;

cmd
    : CMD args { addInstruction(*result, $1); }
    | NOP {
        result->operands.push_back({AsmOperand::Register, 0});
        result->operands.push_back({AsmOperand::Register, 0});
        result->operands.push_back({AsmOperand::Number, 0});
        addInstruction(*result, kelvor::OP_ADDI);
    }
    ;

// Operands collect in the result until their instruction takes them.
args
    : %empty
    | REGISTER { result->operands.push_back({AsmOperand::Register, $1}); }
    | args TOKEN_SEP REGISTER { result->operands.push_back({AsmOperand::Register, $3}); }
    | NUMBER { result->operands.push_back({AsmOperand::Number, $1}); }
    | args TOKEN_SEP NUMBER { result->operands.push_back({AsmOperand::Number, $3}); }
    | args TOKEN_SEP STRING {
        result->operands.push_back({AsmOperand::LabelReference, asmParseState().labels.addReference($3.view())});
    }
    ;

%%

namespace {

void printParserError(const std::string& message)
{
    auto& state = asmParseState();
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "Assembler Parser Error (line: %d): ", state.parseLineCounter);
    kelvor::compilerOutput() << prefix << message << " \n";
    state.errorFlag = true;
}

std::string symbolName(yysymbol_kind_t symbol)
{
    switch (symbol) {
        case YYSYMBOL_YYEOF:
            return kelvor::detail::endOfInputName;
        case YYSYMBOL_YYUNDEF:
            return kelvor::detail::undefinedTokenName;
        default:
            return yysymbol_name(symbol);
    }
}

}  // namespace

static int yyreport_syntax_error(const yypcontext_t* context, kelvor::detail::AsmLineResult*, void*)
{
    // More acceptable tokens than this gives the short form.
    constexpr int maxExpected = 4;
    const yysymbol_kind_t lookahead = yypcontext_token(context);
    std::vector<std::string> expectedNames;
    std::string unexpected;
    if (lookahead != YYSYMBOL_YYEMPTY) {
        unexpected = symbolName(lookahead);
        yysymbol_kind_t expected[maxExpected];
        const int count = yypcontext_expected_tokens(context, expected, maxExpected);
        for (int i = 0; i < count; ++i) {
            expectedNames.push_back(symbolName(expected[i]));
        }
    }
    const std::string message = kelvor::detail::syntaxErrorText(unexpected, expectedNames);
    printParserError(message);
    return 0;
}

void asmerror(kelvor::detail::AsmLineResult*, void*, const char* message) { printParserError(message); }
