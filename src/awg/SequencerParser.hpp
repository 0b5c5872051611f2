#pragma once

#include <string>

namespace kelvor {

struct SyntaxNode;

// Scans and parses a whole sequencer program. Returns the root of its syntax tree, owned by the caller,
// or null for an empty program or after a syntax error (the partial tree is released). Errors go through
// reportParserMessage; the caller resets the parse state first and holds compileMutex().
SyntaxNode* parseSequencer(const std::string& text);

}  // namespace kelvor
