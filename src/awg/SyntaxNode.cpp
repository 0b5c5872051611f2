/*
 * Builds, copies and frees the syntax tree of a sequencer program. The builder functions store
 * their child pointers in a set order, and null children keep their place, so a child's position
 * tells its role. A tree is released from its root by freeSyntaxTree, which deletes every node it
 * reaches; a node must therefore hang under one parent only. setDeclarationType adds types to
 * nodes that already exist, and cloneSyntaxTree gives a copy that shares no node with its source.
 */
#include "awg/SyntaxNode.hpp"

#include "awg/ParseState.hpp"

#include <array>
#include <cstdarg>
#include <utility>

namespace kelvor {
namespace {

SyntaxNode* makeNode(SyntaxNodeType kind, std::initializer_list<SyntaxNode*> children = {}) {
    auto* node = new SyntaxNode;
    node->kind = kind;
    node->children.assign(children);
    // This is the line reached when the node is made, so a parent built after its children may
    // carry a later line than they do.
    node->line = lineNumber;
    return node;
}

SyntaxNode* makeCommand(CommandType command, std::initializer_list<SyntaxNode*> children) {
    SyntaxNode* node = makeNode(eCOMMAND, children);
    node->command = command;
    return node;
}

// The token text may run on over the next token, so these characters are dropped wherever they stand.
std::string stripTokenText(const std::string& text) {
    std::string stripped;
    stripped.reserve(text.size());
    for (char c : text) {
        // For example "foo(" becomes "foo", and "a=b" becomes "ab".
        switch (c) {
            case '(':
            case '=':
            case '<':
            case '>':
            case ';':
            case ')':
                break;
            default:
                stripped += c;
        }
    }
    return stripped;
}

}  // namespace

std::string syntaxNodeTypeName(int32_t kind) {
    // The numeric kind is the index, so the order here must follow the enum; a value outside the
    // table gives an empty string.
    static const std::array<const char*, 12> names = {
        "eALLOCATE", "eCOMMAND", "eFUNCTION", "eFUNCTIONCALL", "eVARIABLE",     "eOPERATOR",
        "eARRAY",    "eLIST",    "eSIZEOF",   "eLABEL",        "eVARIABLETYPE", "eVALUE"};
    return kind >= 0 && kind < static_cast<int32_t>(names.size()) ? names[kind] : "";
}

std::string commandTypeName(int32_t command) {
    static const std::array<const char*, 18> names = {
        "eIF",       "eIFELSE", "eSWITCH", "eCASE", "eFOR", "eWHILE", "eDOWHILE", "eREPEAT", "eCONDEXPR",
        "eCONTINUE", "eBREAK",  "eRETURN", "eGOTO", "eNEG", "ePOS",   "eINV",     "eNOT",    "eNOCMD"};
    return command >= 0 && command < static_cast<int32_t>(names.size()) ? names[command] : "";
}

std::string operatorName(int32_t code) {
    // Indexed by the operator code: 5 gives ">>", 20 gives "=", and 21 is past the end and gives
    // an empty string.
    static const std::array<const char*, 21> names = {"+",  "-", "*",  "/",  "%",  ">>", "<<",
                                                      ">",  "<", "<=", ">=", "==", "!=", "++",
                                                      "--", "&", "|",  "^",  "&&", "||", "="};
    return code >= 0 && code < static_cast<int32_t>(names.size()) ? names[code] : "";
}

SyntaxNode* newSyntaxNode() {
    return new SyntaxNode;
}

SyntaxNode* newValueNode(double value) {
    SyntaxNode* node = makeNode(eVALUE);
    node->value = value;
    return node;
}

SyntaxNode* newStringNode(const std::string& text) {
    SyntaxNode* node = makeNode(eVALUE);
    // Strings and numbers share the kind eVALUE; the type STRING marks a string, whose text is in
    // name rather than value.
    node->varType = STRING;
    node->name = stripTokenText(text);
    return node;
}

SyntaxNode* newVariableNode(const std::string& text) {
    SyntaxNode* node = makeNode(eVARIABLE);
    node->name = stripTokenText(text);
    return node;
}

SyntaxNode* newVarTypeNode(int32_t varType) {
    SyntaxNode* node = makeNode(eVARIABLETYPE);
    node->varType = varType;
    return node;
}

SyntaxNode* newOperatorNode(SyntaxNode* left, SyntaxNode* right, OperatorCode code) {
    SyntaxNode* node = makeNode(eOPERATOR, {left, right});
    node->operatorCode = code;
    return node;
}

SyntaxNode* newArrayNode(SyntaxNode* array, SyntaxNode* index) {
    return makeNode(eARRAY, {array, index});
}

SyntaxNode* newFunctionCallNode(SyntaxNode* callee, SyntaxNode* arguments) {
    return makeNode(eFUNCTIONCALL, {callee, arguments});
}

SyntaxNode* newListNode(SyntaxNode* head, SyntaxNode* tail) {
    return makeNode(eLIST, {head, tail});
}

SyntaxNode* newSizeofNode(SyntaxNode* operand) {
    return makeNode(eSIZEOF, {operand});
}

SyntaxNode* newLabelNode(SyntaxNode* text) {
    return makeNode(eLABEL, {text});
}

// Nothing checks count against the arguments: it must equal the number of SyntaxNode pointers
// passed. An absent child has to be passed as a null of that pointer type, since a plain 0 would
// be read with the wrong type.
SyntaxNode* newCommandNode(CommandType command, int count, ...) {
    SyntaxNode* node = makeCommand(command, {});
    va_list children;
    va_start(children, count);
    for (int i = 0; i < count; ++i) {
        node->children.push_back(va_arg(children, SyntaxNode*));
    }
    va_end(children);
    return node;
}

SyntaxNode* newIfNode(SyntaxNode* condition, SyntaxNode* statement) {
    return makeCommand(eIF, {condition, statement});
}

SyntaxNode* newIfElseNode(SyntaxNode* condition, SyntaxNode* thenStatement, SyntaxNode* elseStatement) {
    return makeCommand(eIFELSE, {condition, thenStatement, elseStatement});
}

SyntaxNode* newSwitchNode(SyntaxNode* selector, SyntaxNode* body) {
    return makeCommand(eSWITCH, {selector, body});
}

SyntaxNode* newCaseNode(SyntaxNode* value, SyntaxNode* statement) {
    return makeCommand(eCASE, {value, statement});
}

SyntaxNode* newForNode(SyntaxNode* init, SyntaxNode* condition, SyntaxNode* step, SyntaxNode* body) {
    return makeCommand(eFOR, {init, condition, step, body});
}

SyntaxNode* newWhileNode(SyntaxNode* condition, SyntaxNode* body) {
    return makeCommand(eWHILE, {condition, body});
}

SyntaxNode* newDoWhileNode(SyntaxNode* condition, SyntaxNode* body) {
    // The children stand in the order they run, body before condition, which is the reverse of the
    // parameters and of newWhileNode.
    return makeCommand(eDOWHILE, {body, condition});
}

SyntaxNode* newRepeatNode(SyntaxNode* count, SyntaxNode* body) {
    return makeCommand(eREPEAT, {count, body});
}

SyntaxNode* newCondExprNode(SyntaxNode* condition, SyntaxNode* ifTrue, SyntaxNode* ifFalse) {
    return makeCommand(eCONDEXPR, {condition, ifTrue, ifFalse});
}

// The declarator keeps its first child, and the others move up into the function node. A
// declarator with children a and b gives the function the children declarator, b, body, return
// type; with a alone they are declarator, body, return type.
SyntaxNode* newFunctionNode(SyntaxNode* declarator, SyntaxNode* body, SyntaxNode* returnType) {
    SyntaxNode* node = makeNode(eFUNCTION, {declarator});
    if (declarator && declarator->children.size() > 1) {
        node->children.insert(node->children.end(), declarator->children.begin() + 1,
                              declarator->children.end());
        // The moved children must leave the declarator, or they would have two parents and be
        // freed twice.
        declarator->children.resize(1);
    }
    // Both are added even when null, so the body and the return type are the last two children
    // whatever the declarator held.
    node->children.push_back(body);
    node->children.push_back(returnType);
    node->line = lineNumber;
    return node;
}

// Returns the node to use from then on, which is a new one when node is null. Unless keep is set,
// typeNode is freed here and the caller must not use it again.
SyntaxNode* setDeclarationType(SyntaxNode* node, SyntaxNode* typeNode, bool keep) {
    if (!node) {
        node = makeNode(eVARIABLETYPE);
    }
    if (node->kind == eLIST) {
        for (SyntaxNode* child : node->children) {
            // Null entries of a list have no declarator to type; creating one would be lost.
            if (child) {
                // The entries share one type node, so the nested calls keep it and the outermost
                // call alone decides on freeing it. Nested lists are typed the same way.
                setDeclarationType(child, typeNode, true);
            }
        }
        if (!keep) {
            freeSyntaxTree(typeNode);
        }
        return node;
    }
    // The type is read before typeNode may be freed below; without a type node it becomes NOTYPE.
    node->varType = typeNode ? typeNode->varType : NOTYPE;
    if (!keep) {
        freeSyntaxTree(typeNode);
    }
    node->line = lineNumber;
    return node;
}

SyntaxNode* cloneSyntaxTree(const SyntaxNode* node) {
    if (!node) {
        return nullptr;
    }
    // Copies each field by hand, leaving the children to the loop below. A field added to
    // SyntaxNode must be added here too, or clones would lose it.
    auto copyFields = [](const SyntaxNode* from) {
        auto* to = new SyntaxNode;
        to->kind = from->kind;
        to->line = from->line;
        to->value = from->value;
        to->name = from->name;
        to->operatorCode = from->operatorCode;
        to->command = from->command;
        to->varType = from->varType;
        to->children.reserve(from->children.size());
        return to;
    };
    SyntaxNode* root = copyFields(node);
    // A work list replaces recursion, so a deeply nested tree cannot exhaust the call stack.
    std::vector<std::pair<const SyntaxNode*, SyntaxNode*>> pending{{node, root}};
    while (!pending.empty()) {
        auto [from, to] = pending.back();
        pending.pop_back();
        for (const SyntaxNode* child : from->children) {
            // A null child is copied as null to keep the positions of its siblings. Each copy
            // joins its parent at once, so the order of children holds although the list is worked
            // off from its end.
            SyntaxNode* copy = child ? copyFields(child) : nullptr;
            to->children.push_back(copy);
            if (child) {
                pending.emplace_back(child, copy);
            }
        }
    }
    return root;
}

void freeSyntaxTree(SyntaxNode* node) {
    std::vector<SyntaxNode*> pending;
    if (node) {
        pending.push_back(node);
    }
    while (!pending.empty()) {
        SyntaxNode* current = pending.back();
        pending.pop_back();
        // The children are queued before their parent is deleted, as its child list goes with it.
        for (SyntaxNode* child : current->children) {
            if (child) {
                pending.push_back(child);
            }
        }
        delete current;
    }
}

}  // namespace kelvor
