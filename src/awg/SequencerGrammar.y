%code requires {
#include <cstdint>
#include <string>

namespace kelvor {
struct SyntaxNode;
}
}

%code {
// Grammar of the sequencer language. Rules and tokens keep this order: the generated tables, and with
// them the expected tokens of syntax errors, depend on it.
#include "awg/ErrorMessages.hpp"
#include "awg/ParseState.hpp"
#include "awg/SyntaxErrorText.hpp"
#include "awg/SyntaxNode.hpp"

#include <cstring>

int c_lex(C_STYPE* value, void* scanner);
void c_error(kelvor::SyntaxNode** root, void* scanner, const char* message);

using kelvor::SyntaxNode;

namespace {

SyntaxNode* takeVariable(std::string* text)
{
    SyntaxNode* node = kelvor::newVariableNode(*text);
    delete text;
    return node;
}

SyntaxNode* takeString(std::string* text)
{
    SyntaxNode* node = kelvor::newStringNode(*text);
    delete text;
    return node;
}

}  // namespace
}

%define api.prefix {c_}
// The shift preferences are the language's: "else" binds to the nearest "if", and a run of top-level
// statements forms one statement list.
%expect 103
%define api.pure full
%define parse.error custom
%parse-param {kelvor::SyntaxNode** root}
%param {void* scanner}

%union {
    double number;
    std::string* text;
    kelvor::SyntaxNode* node;
    // The program's root: it belongs to the caller even when the parse fails, so no destructor.
    kelvor::SyntaxNode* program;
    int32_t varType;
}

%destructor { delete $$; } <text>
%destructor { kelvor::freeSyntaxTree($$); } <node>

%token <number> CONSTANT
%token <text> IDENTIFIER STRING_LITERAL
%token SIZEOF PTR_OP INC_OP DEC_OP LEFT_OP RIGHT_OP LE_OP GE_OP EQ_OP NE_OP AND_OP OR_OP
%token MUL_ASSIGN DIV_ASSIGN MOD_ASSIGN ADD_ASSIGN SUB_ASSIGN LEFT_ASSIGN RIGHT_ASSIGN AND_ASSIGN
%token XOR_ASSIGN OR_ASSIGN TYPE_NAME CONST CVAR STRING VAR VOID WAVE ENUM CASE DEFAULT IF ELSE SWITCH
%token WHILE DO FOR GOTO CONTINUE BREAK RETURN REPEAT

%type <node> primary_expression postfix_expression argument_expression_list unary_expression
%type <node> cast_expression multiplicative_expression additive_expression shift_expression
%type <node> relational_expression equality_expression and_expression exclusive_or_expression
%type <node> inclusive_or_expression logical_and_expression logical_or_expression conditional_expression
%type <node> assignment_expression expression constant_expression declaration declaration_specifiers
%type <node> init_declarator_list init_declarator declarator direct_declarator parameter_type_list
%type <node> parameter_list parameter_declaration identifier_list abstract_declarator
%type <node> direct_abstract_declarator initializer statement unlabeled_statement labeled_statement label
%type <node> compound_statement declaration_list statement_list expression_statement selection_statement
%type <node> iteration_statement jump_statement stringIdentifier external_declaration function_definition
%type <program> translation_unit
%type <varType> type_specifier specifier_qualifier_list type_name

%start translation_unit

%%

primary_expression
    : IDENTIFIER { $$ = takeVariable($1); }
    | CONSTANT { $$ = kelvor::newValueNode($1); }
    | STRING_LITERAL { $$ = takeString($1); }
    | '(' expression ')' { $$ = $2; }
    ;

postfix_expression
    : primary_expression { $$ = $1; }
    | postfix_expression '[' expression ']' { $$ = kelvor::newArrayNode($1, $3); }
    | postfix_expression '(' ')' { $$ = kelvor::newFunctionCallNode($1, nullptr); }
    | postfix_expression '(' argument_expression_list ')' { $$ = kelvor::newFunctionCallNode($1, $3); }
    | postfix_expression INC_OP { $$ = kelvor::newOperatorNode($1, nullptr, kelvor::opIncrement); }
    | postfix_expression DEC_OP { $$ = kelvor::newOperatorNode($1, nullptr, kelvor::opDecrement); }
    ;

argument_expression_list
    : assignment_expression { $$ = $1; }
    | argument_expression_list ',' assignment_expression { $$ = kelvor::newListNode($1, $3); }
    ;

unary_expression
    : postfix_expression { $$ = $1; }
    | INC_OP unary_expression { $$ = kelvor::newOperatorNode(nullptr, $2, kelvor::opIncrement); }
    | DEC_OP unary_expression { $$ = kelvor::newOperatorNode(nullptr, $2, kelvor::opDecrement); }
    | '-' cast_expression { $$ = kelvor::newCommandNode(kelvor::eNEG, 1, $2); }
    | '+' cast_expression { $$ = kelvor::newCommandNode(kelvor::ePOS, 1, $2); }
    | '~' cast_expression { $$ = kelvor::newCommandNode(kelvor::eINV, 1, $2); }
    | '!' cast_expression { $$ = kelvor::newCommandNode(kelvor::eNOT, 1, $2); }
    | SIZEOF unary_expression { $$ = kelvor::newSizeofNode($2); }
    | SIZEOF '(' type_name ')' { $$ = kelvor::newSizeofNode(kelvor::newVarTypeNode($3)); }
    ;

cast_expression
    : unary_expression { $$ = $1; }
    | '(' type_name ')' cast_expression { $$ = $4; }
    ;

multiplicative_expression
    : cast_expression { $$ = $1; }
    | multiplicative_expression '*' cast_expression { $$ = kelvor::newOperatorNode($1, $3, kelvor::opMultiply); }
    | multiplicative_expression '/' cast_expression { $$ = kelvor::newOperatorNode($1, $3, kelvor::opDivide); }
    | multiplicative_expression '%' cast_expression { $$ = kelvor::newOperatorNode($1, $3, kelvor::opModulo); }
    ;

additive_expression
    : multiplicative_expression { $$ = $1; }
    | additive_expression '+' multiplicative_expression { $$ = kelvor::newOperatorNode($1, $3, kelvor::opAdd); }
    | additive_expression '-' multiplicative_expression { $$ = kelvor::newOperatorNode($1, $3, kelvor::opSubtract); }
    ;

shift_expression
    : additive_expression { $$ = $1; }
    | shift_expression LEFT_OP additive_expression { $$ = kelvor::newOperatorNode($1, $3, kelvor::opShiftLeft); }
    | shift_expression RIGHT_OP additive_expression { $$ = kelvor::newOperatorNode($1, $3, kelvor::opShiftRight); }
    ;

relational_expression
    : shift_expression { $$ = $1; }
    | relational_expression '<' shift_expression { $$ = kelvor::newOperatorNode($1, $3, kelvor::opLess); }
    | relational_expression '>' shift_expression { $$ = kelvor::newOperatorNode($1, $3, kelvor::opGreater); }
    | relational_expression LE_OP shift_expression { $$ = kelvor::newOperatorNode($1, $3, kelvor::opLessEqual); }
    | relational_expression GE_OP shift_expression { $$ = kelvor::newOperatorNode($1, $3, kelvor::opGreaterEqual); }
    ;

equality_expression
    : relational_expression { $$ = $1; }
    | equality_expression EQ_OP relational_expression { $$ = kelvor::newOperatorNode($1, $3, kelvor::opEqual); }
    | equality_expression NE_OP relational_expression { $$ = kelvor::newOperatorNode($1, $3, kelvor::opNotEqual); }
    ;

and_expression
    : equality_expression { $$ = $1; }
    | and_expression '&' equality_expression { $$ = kelvor::newOperatorNode($1, $3, kelvor::opBitAnd); }
    ;

exclusive_or_expression
    : and_expression { $$ = $1; }
    | exclusive_or_expression '^' and_expression { $$ = kelvor::newOperatorNode($1, $3, kelvor::opBitXor); }
    ;

inclusive_or_expression
    : exclusive_or_expression { $$ = $1; }
    | inclusive_or_expression '|' exclusive_or_expression { $$ = kelvor::newOperatorNode($1, $3, kelvor::opBitOr); }
    ;

logical_and_expression
    : inclusive_or_expression { $$ = $1; }
    | logical_and_expression AND_OP inclusive_or_expression { $$ = kelvor::newOperatorNode($1, $3, kelvor::opLogicalAnd); }
    ;

logical_or_expression
    : logical_and_expression { $$ = $1; }
    | logical_or_expression OR_OP logical_and_expression { $$ = kelvor::newOperatorNode($1, $3, kelvor::opLogicalOr); }
    ;

conditional_expression
    : logical_or_expression { $$ = $1; }
    | logical_or_expression '?' expression ':' conditional_expression { $$ = kelvor::newCondExprNode($1, $3, $5); }
    ;

assignment_expression
    : conditional_expression { $$ = $1; }
    | unary_expression '=' assignment_expression { $$ = kelvor::newOperatorNode($1, $3, kelvor::opAssign); }
    ;

expression
    : assignment_expression { $$ = $1; }
    | expression ',' assignment_expression { $$ = kelvor::newListNode($1, $3); }
    ;

constant_expression
    : conditional_expression { $$ = $1; }
    ;

declaration
    : declaration_specifiers ';' { $$ = $1; }
    | declaration_specifiers init_declarator_list ';' { $$ = kelvor::setDeclarationType($2, $1, false); }
    ;

declaration_specifiers
    : type_specifier { $$ = kelvor::newVarTypeNode($1); }
    ;

init_declarator_list
    : init_declarator { $$ = $1; }
    | init_declarator_list ',' init_declarator { $$ = kelvor::newListNode($1, $3); }
    ;

init_declarator
    : declarator { $$ = $1; }
    | declarator '=' initializer { $$ = kelvor::newOperatorNode($1, $3, kelvor::opAssign); }
    ;

type_specifier
    : VOID { $$ = kelvor::VOID; }
    | VAR { $$ = kelvor::VAR; }
    | STRING { $$ = kelvor::STRING; }
    | CONST { $$ = kelvor::CONST; }
    | CVAR { $$ = kelvor::CVAR; }
    | WAVE { $$ = kelvor::WAVE; }
    ;

specifier_qualifier_list
    : type_specifier { $$ = $1; }
    ;

declarator
    : direct_declarator { $$ = $1; }
    ;

direct_declarator
    : IDENTIFIER { $$ = takeVariable($1); }
    | '(' declarator ')' { $$ = $2; }
    | direct_declarator '[' constant_expression ']' { $$ = kelvor::newArrayNode($1, $3); }
    | direct_declarator '[' ']' { $$ = kelvor::newArrayNode($1, nullptr); }
    | direct_declarator '(' parameter_type_list ')' { $$ = kelvor::newFunctionCallNode($1, $3); }
    | direct_declarator '(' identifier_list ')' { $$ = kelvor::newFunctionCallNode($1, $3); }
    | direct_declarator '(' ')' { $$ = kelvor::newFunctionCallNode($1, nullptr); }
    ;

parameter_type_list
    : parameter_list { $$ = $1; }
    ;

parameter_list
    : parameter_declaration { $$ = $1; }
    | parameter_list ',' parameter_declaration { $$ = kelvor::newListNode($1, $3); }
    ;

parameter_declaration
    : declaration_specifiers declarator { $$ = kelvor::setDeclarationType($2, $1, false); }
    | declaration_specifiers abstract_declarator { $$ = kelvor::setDeclarationType($2, $1, false); }
    | declaration_specifiers { $$ = $1; }
    ;

identifier_list
    : IDENTIFIER { $$ = takeVariable($1); }
    | identifier_list ',' IDENTIFIER { $$ = kelvor::newListNode($1, takeVariable($3)); }
    ;

type_name
    : specifier_qualifier_list { $$ = $1; }
    ;

abstract_declarator
    : direct_abstract_declarator { $$ = $1; }
    ;

direct_abstract_declarator
    : '(' abstract_declarator ')' { $$ = $2; }
    | '[' ']' { $$ = kelvor::newArrayNode(nullptr, nullptr); }
    | '[' constant_expression ']' { $$ = kelvor::newArrayNode(nullptr, $2); }
    | direct_abstract_declarator '[' ']' { $$ = kelvor::newArrayNode($1, nullptr); }
    | direct_abstract_declarator '[' constant_expression ']' { $$ = kelvor::newArrayNode($1, $3); }
    | direct_abstract_declarator '(' ')' { $$ = kelvor::newFunctionCallNode($1, nullptr); }
    | direct_abstract_declarator '(' parameter_type_list ')' { $$ = kelvor::newFunctionCallNode($1, $3); }
    ;

initializer
    : assignment_expression { $$ = $1; }
    ;

statement
    : labeled_statement { $$ = $1; }
    | unlabeled_statement { $$ = $1; }
    ;

unlabeled_statement
    : compound_statement { $$ = $1; }
    | expression_statement { $$ = $1; }
    | selection_statement { $$ = $1; }
    | iteration_statement { $$ = $1; }
    | jump_statement { $$ = $1; }
    ;

labeled_statement
    : label ':' unlabeled_statement { $$ = kelvor::newListNode($1, $3); }
    | CASE constant_expression ':' unlabeled_statement { $$ = kelvor::newCaseNode($2, $4); }
    | DEFAULT ':' unlabeled_statement { $$ = kelvor::newCaseNode(nullptr, $3); }
    | CASE constant_expression ':' { $$ = kelvor::newCaseNode($2, nullptr); }
    | DEFAULT ':' { $$ = kelvor::newCaseNode(nullptr, nullptr); }
    ;

label
    : IDENTIFIER { $$ = kelvor::newLabelNode(takeString($1)); }
    ;

compound_statement
    : '{' '}' { $$ = nullptr; }
    | '{' statement_list '}' { $$ = $2; }
    | '{' declaration_list '}' { $$ = $2; }
    | '{' declaration_list statement_list '}' { $$ = kelvor::newListNode($2, $3); }
    ;

declaration_list
    : declaration { $$ = $1; }
    | declaration_list declaration { $$ = kelvor::newListNode($1, $2); }
    ;

statement_list
    : statement { $$ = $1; }
    | statement_list statement { $$ = kelvor::newListNode($1, $2); }
    ;

expression_statement
    : ';' { $$ = nullptr; }
    | expression ';' { $$ = $1; }
    ;

selection_statement
    : IF '(' expression ')' statement { $$ = kelvor::newIfNode($3, $5); }
    | IF '(' expression ')' statement ELSE statement { $$ = kelvor::newIfElseNode($3, $5, $7); }
    | SWITCH '(' expression ')' statement { $$ = kelvor::newSwitchNode($3, $5); }
    ;

iteration_statement
    : WHILE '(' expression ')' statement { $$ = kelvor::newWhileNode($3, $5); }
    | DO statement WHILE '(' expression ')' ';' { $$ = kelvor::newDoWhileNode($5, $2); }
    | FOR '(' expression_statement expression_statement ')' statement { $$ = kelvor::newForNode($3, $4, nullptr, $6); }
    | FOR '(' expression_statement expression_statement expression ')' statement { $$ = kelvor::newForNode($3, $4, $5, $7); }
    | REPEAT '(' expression ')' statement { $$ = kelvor::newRepeatNode($3, $5); }
    ;

jump_statement
    : GOTO stringIdentifier ';' { $$ = kelvor::newCommandNode(kelvor::eGOTO, 1, $2); }
    | CONTINUE ';' { $$ = kelvor::newCommandNode(kelvor::eCONTINUE, 0); }
    | BREAK ';' { $$ = kelvor::newCommandNode(kelvor::eBREAK, 0); }
    | RETURN ';' { $$ = kelvor::newCommandNode(kelvor::eRETURN, 0); }
    | RETURN expression ';' { $$ = kelvor::newCommandNode(kelvor::eRETURN, 1, $2); }
    ;

stringIdentifier
    : IDENTIFIER { $$ = takeString($1); }
    ;

translation_unit
    : %empty { $$ = nullptr; }
    | external_declaration { $$ = $1; *root = $$; }
    | translation_unit external_declaration { $$ = kelvor::newListNode($1, $2); *root = $$; }
    ;

external_declaration
    : function_definition { $$ = $1; }
    | declaration { $$ = $1; }
    | statement_list { $$ = $1; }
    ;

function_definition
    : declaration_specifiers declarator compound_statement { $$ = kelvor::newFunctionNode($2, $3, $1); }
    ;

%%

namespace {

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

void reportError(const std::string& message)
{
    kelvor::reportParserMessage(kelvor::lineNumber, message);
    kelvor::setCompileErrorFlag();
}

}  // namespace

static int yyreport_syntax_error(const yypcontext_t* context, kelvor::SyntaxNode**, void*)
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
    reportError(message);
    return 0;
}

// Bison's only other error is its stack running full: a program nested deeper than it holds.
void c_error(kelvor::SyntaxNode**, void*, const char*) { reportError(kelvor::formatMessage(220, YYMAXDEPTH)); }
