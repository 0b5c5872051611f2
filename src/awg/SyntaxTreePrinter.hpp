#pragma once

#include <string>

namespace kelvor {

struct SyntaxNode;

// Debug printers of a syntax tree, writing to compilerOutput().
// Short form: one line per node, children drawn with box connectors below a growing prefix.
void printSyntaxTree(const SyntaxNode* node, const std::string& prefix);
// Long form: one line per node with its source line; the depth of the last connector drawn is kept
// between calls for the life of the process.
void dumpSyntaxTree(const SyntaxNode* node, int depth);

}  // namespace kelvor
