#pragma once

#include "awg/SyntaxNode.hpp"

#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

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

// Every field and child, for comparing a clone with its original. Iterative: test trees nest deep.
inline bool sameTree(const SyntaxNode* a, const SyntaxNode* b) {
    std::vector<std::pair<const SyntaxNode*, const SyntaxNode*>> pending{{a, b}};
    while (!pending.empty()) {
        const auto [left, right] = pending.back();
        pending.pop_back();
        if (!left || !right) {
            if (left != right) {
                return false;
            }
            continue;
        }
        if (left->kind != right->kind || left->line != right->line || left->value != right->value ||
            left->name != right->name || left->operatorCode != right->operatorCode ||
            left->command != right->command || left->varType != right->varType ||
            left->children.size() != right->children.size()) {
            return false;
        }
        for (std::size_t i = 0; i < left->children.size(); ++i) {
            pending.emplace_back(left->children[i], right->children[i]);
        }
    }
    return true;
}

// Every tree a test holds is cloned, compared with its clone and released with it.
struct TreeDeleter {
    void operator()(SyntaxNode* node) const {
        SyntaxNode* copy = cloneSyntaxTree(node);
        EXPECT_TRUE(sameTree(node, copy));
        freeSyntaxTree(copy);
        freeSyntaxTree(node);
    }
};
using TreePtr = std::unique_ptr<SyntaxNode, TreeDeleter>;

}  // namespace kelvor::testing
