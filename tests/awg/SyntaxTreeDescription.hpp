#pragma once

#include "awg/SyntaxNode.hpp"

#include <memory>
#include <sstream>
#include <string>

namespace kelvor::testing {

// A compact one-line form of a tree for table tests: leaves print their name or number (a declared
// variable as name:TYPE, a type node as its type), inner nodes as (name[:TYPE] children...), absent parts as
// _.
inline std::string describe(const SyntaxNode* node) {
    if (!node) {
        return "_";
    }
    std::ostringstream text;
    switch (node->kind) {
        case eVARIABLE:
            text << node->name;
            if (node->varType != NOTYPE) {
                text << ":" << varTypeToString(node->varType);
            }
            return text.str();
        case eVALUE:
            if (node->varType == STRING) {
                return node->name;
            }
            text << node->value;
            return text.str();
        case eVARIABLETYPE:
            return varTypeToString(node->varType);
        case eOPERATOR:
            text << "(" << operatorName(node->operatorCode);
            break;
        case eCOMMAND:
            text << "(" << commandTypeName(node->command);
            break;
        default:
            text << "(" << syntaxNodeTypeName(node->kind);
    }
    if (node->varType != NOTYPE) {
        text << ":" << varTypeToString(node->varType);
    }
    for (const SyntaxNode* child : node->children) {
        text << " " << describe(child);
    }
    text << ")";
    return text.str();
}

// Every field and child, for comparing a clone with its original.
inline bool sameTree(const SyntaxNode* a, const SyntaxNode* b) {
    if (!a || !b) {
        return a == b;
    }
    if (a->kind != b->kind || a->line != b->line || a->value != b->value || a->name != b->name ||
        a->operatorCode != b->operatorCode || a->command != b->command || a->varType != b->varType ||
        a->children.size() != b->children.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a->children.size(); ++i) {
        if (!sameTree(a->children[i], b->children[i])) {
            return false;
        }
    }
    return true;
}

struct TreeDeleter {
    void operator()(SyntaxNode* node) const { freeSyntaxTree(node); }
};
using TreePtr = std::unique_ptr<SyntaxNode, TreeDeleter>;

}  // namespace kelvor::testing
