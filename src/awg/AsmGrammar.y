%code requires {
#include <cstdint>
#include <string>
#include <vector>

#include "awg/AsmParseState.hpp"
}

%code {
#include "awg/SyntaxErrorText.hpp"
// Grammar of one assembler line: an optional label, an optional instruction, an optional comment.
#include "awg/CompilerOutput.hpp"
#include "awg/Opcodes.hpp"

#include <cstdio>
#include <ostream>

int asmlex(ASMSTYPE* value, void* scanner);
void asmerror(kelvor::detail::AsmLineResult* result, void* scanner, const char* message);

namespace {

using kelvor::detail::AsmOperand;
using kelvor::detail::AsmRecord;
using kelvor::detail::asmParseState;

std::vector<AsmOperand>* appendOperand(std::vector<AsmOperand>* operands, AsmOperand operand)
{
    if (!operands) {
        operands = new std::vector<AsmOperand>;
    }
    operands->push_back(std::move(operand));
    return operands;
}

AsmRecord* newRecord(uint32_t opcode, std::vector<AsmOperand>* operands)
{
    auto* record = new AsmRecord;
    record->opcode = opcode;
    record->address = asmParseState().instructionCounter++;
    if (operands) {
        record->operands = std::move(*operands);
        delete operands;
    }
    return record;
}

}  // namespace
}

%define api.prefix {asm}
%define api.pure full
%define parse.error custom
%parse-param {kelvor::detail::AsmLineResult* result}
%param {void* scanner}
// Two conflicts, resolved by bison's defaults and silenced in CMakeLists.txt: a comment token after a
// comment continues it (shift), and an empty line is an empty input (the earlier rule).

%union {
    int32_t number;
    uint32_t opcode;
    std::string* text;
    kelvor::detail::AsmRecord* record;
    std::vector<kelvor::detail::AsmOperand>* operands;
}

%destructor { delete $$; } <text> <record> <operands>

%token <opcode> CMD
%token NOP TOKEN_COMMENT
%token <number> REGISTER
%token TOKEN_SEP
%token <text> LABEL STRING
%token <number> NUMBER

%type <record> line cmd
%type <operands> args

%start input

%%

input
    : %empty { ++asmParseState().parseLineCounter; }
    | line { ++asmParseState().parseLineCounter; result->record.reset($1); }
    ;

line
    : %empty { $$ = nullptr; }
    | cmd { $$ = $1; }
    | lbl { $$ = nullptr; }
    | lbl cmd { $$ = $2; }
    | line comment { $$ = $1; }
    ;

comment
    : TOKEN_COMMENT
    | comment NUMBER
    | comment STRING { delete $2; }
    | comment CMD
    | comment NOP
    | comment REGISTER
    | comment LABEL { delete $2; }
    | comment TOKEN_COMMENT
    | comment TOKEN_SEP
    ;

lbl
    : LABEL {
        auto& state = asmParseState();
        state.labels.define(state.instructionCounter, *$1);
        delete $1;
    }
    ;

cmd
    : CMD args { $$ = newRecord($1, $2); }
    | NOP {
        $$ = newRecord(kelvor::OP_ADDI, nullptr);
        $$->operands = {{AsmOperand::Register, 0, {}}, {AsmOperand::Register, 0, {}}, {AsmOperand::Number, 0, {}}};
    }
    ;

args
    : %empty { $$ = nullptr; }
    | REGISTER { $$ = appendOperand(nullptr, {AsmOperand::Register, $1, {}}); }
    | args TOKEN_SEP REGISTER { $$ = appendOperand($1, {AsmOperand::Register, $3, {}}); }
    | NUMBER { $$ = appendOperand(nullptr, {AsmOperand::Number, $1, {}}); }
    | args TOKEN_SEP NUMBER { $$ = appendOperand($1, {AsmOperand::Number, $3, {}}); }
    | args TOKEN_SEP STRING { $$ = appendOperand($1, {AsmOperand::LabelReference, 0, *$3 + ":"}); delete $3; }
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
