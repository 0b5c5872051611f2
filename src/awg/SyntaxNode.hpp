#pragma once

#include "awg/VarType.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace kelvor {

enum SyntaxNodeType : int32_t {
    eALLOCATE = 0,
    eCOMMAND = 1,
    eFUNCTION = 2,
    eFUNCTIONCALL = 3,
    eVARIABLE = 4,
    eOPERATOR = 5,
    eARRAY = 6,
    eLIST = 7,
    eSIZEOF = 8,
    eLABEL = 9,
    eVARIABLETYPE = 10,
    eVALUE = 11,
};

enum CommandType : int32_t {
    eIF = 0,
    eIFELSE = 1,
    eSWITCH = 2,
    eCASE = 3,
    eFOR = 4,
    eWHILE = 5,
    eDOWHILE = 6,
    eREPEAT = 7,
    eCONDEXPR = 8,
    eCONTINUE = 9,
    eBREAK = 10,
    eRETURN = 11,
    eGOTO = 12,
    eNEG = 13,
    ePOS = 14,
    eINV = 15,
    eNOT = 16,
    eNOCMD = 17,
};

// Codes of two-operand operators, ++, -- and assignment. 5 is the right shift, 6 the left shift.
enum OperatorCode : int32_t {
    opAdd = 0,
    opSubtract = 1,
    opMultiply = 2,
    opDivide = 3,
    opModulo = 4,
    opShiftRight = 5,
    opShiftLeft = 6,
    opGreater = 7,
    opLess = 8,
    opLessEqual = 9,
    opGreaterEqual = 10,
    opEqual = 11,
    opNotEqual = 12,
    opIncrement = 13,
    opDecrement = 14,
    opBitAnd = 15,
    opBitOr = 16,
    opBitXor = 17,
    opLogicalAnd = 18,
    opLogicalOr = 19,
    opAssign = 20,
    opNone = 21,
};

// One node of a sequencer program's syntax tree. A node owns its children (null entries stand for absent
// parts); trees are released with freeSyntaxTree.
struct SyntaxNode {
    SyntaxNodeType kind = eVALUE;
    int32_t line = 0;
    double value = 0.0;
    std::string name;
    std::vector<SyntaxNode*> children;
    OperatorCode operatorCode = opNone;  // "operator" is a C++ keyword
    CommandType command = eNOCMD;
    int32_t varType = NOTYPE;
};

std::string syntaxNodeTypeName(int32_t kind);
std::string commandTypeName(int32_t command);
std::string operatorName(int32_t code);

// Constructors of the grammar's actions. Each sets the node's line to the lexer's current line.
SyntaxNode* newSyntaxNode();
SyntaxNode* newValueNode(double value);
// Token texts lose every "(", "=", "<", ">", ";" and ")".
SyntaxNode* newStringNode(const std::string& text);
SyntaxNode* newVariableNode(const std::string& text);
SyntaxNode* newVarTypeNode(int32_t varType);
SyntaxNode* newOperatorNode(SyntaxNode* left, SyntaxNode* right, OperatorCode code);
SyntaxNode* newArrayNode(SyntaxNode* array, SyntaxNode* index);
SyntaxNode* newFunctionCallNode(SyntaxNode* callee, SyntaxNode* arguments);
SyntaxNode* newListNode(SyntaxNode* head, SyntaxNode* tail);
SyntaxNode* newSizeofNode(SyntaxNode* operand);
SyntaxNode* newLabelNode(SyntaxNode* text);
SyntaxNode* newCommandNode(CommandType command, int count, ...);
SyntaxNode* newIfNode(SyntaxNode* condition, SyntaxNode* statement);
SyntaxNode* newIfElseNode(SyntaxNode* condition, SyntaxNode* thenStatement, SyntaxNode* elseStatement);
SyntaxNode* newSwitchNode(SyntaxNode* selector, SyntaxNode* body);
SyntaxNode* newCaseNode(SyntaxNode* value, SyntaxNode* statement);
SyntaxNode* newForNode(SyntaxNode* init, SyntaxNode* condition, SyntaxNode* step, SyntaxNode* body);
SyntaxNode* newWhileNode(SyntaxNode* condition, SyntaxNode* body);
// The children are stored as [body, condition].
SyntaxNode* newDoWhileNode(SyntaxNode* condition, SyntaxNode* body);
SyntaxNode* newRepeatNode(SyntaxNode* count, SyntaxNode* body);
SyntaxNode* newCondExprNode(SyntaxNode* condition, SyntaxNode* ifTrue, SyntaxNode* ifFalse);
// eFUNCTION [callee, parameters, body, return type]: the declarator keeps only its callee.
SyntaxNode* newFunctionNode(SyntaxNode* declarator, SyntaxNode* body, SyntaxNode* returnType);
// Gives every declarator of a node or list the type of typeNode; typeNode is released unless keep is set.
SyntaxNode* setDeclarationType(SyntaxNode* node, SyntaxNode* typeNode, bool keep);

// Both walk with an explicit stack: statement lists nest as deep as the program is long.
SyntaxNode* cloneSyntaxTree(const SyntaxNode* node);
void freeSyntaxTree(SyntaxNode* node);

}  // namespace kelvor
