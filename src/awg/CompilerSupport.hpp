#pragma once

#include "awg/Asm.hpp"
#include "awg/FlowNode.hpp"
#include "awg/SyntaxNode.hpp"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace kelvor {

// A node's child, null when absent.
inline const SyntaxNode* child(const SyntaxNode& node, std::size_t index) {
    return index < node.children.size() ? node.children[index] : nullptr;
}

// The last node of a chain linked through next (and into the body of a label's region); the node itself
// when nothing follows it.
inline Node* lastNodeOfChain(Node* node) {
    while (node) {
        if (node->next) {
            node = node->next.get();
        } else if (node->labelRegion && node->body) {
            node = node->body.get();
        } else {
            break;
        }
    }
    return node;
}

// Links `chain` behind the last node of a chain: after it, or as the body of a label's region.
inline void linkBehind(Node& last, std::shared_ptr<Node> chain) {
    if (last.labelRegion && !last.body) {
        last.body = std::move(chain);
    } else {
        last.next = std::move(chain);
    }
}

class AsmCommands;
struct EvalResults;

// The items of a list nested to the left (statements, arguments, parameters) in source order; absent
// items are left out. Walked without recursion: a statement list is as deep as the program is long.
std::vector<const SyntaxNode*> listItems(const SyntaxNode* list);

// A label entry tagged with a structure element.
Asm labelOf(const AsmCommands& commands, const std::string& name, int32_t elementId);
// Appends a node entry; its flow node.
std::shared_ptr<Node> addMarker(EvalResults& result, Asm marker);

// Constants from 2^31 to 2^32 are unsigned 32-bit numbers: their negation is no immediate.
inline constexpr double unsignedRangeStart = 2147483648.0;
inline constexpr double unsignedRangeEnd = 4294967296.0;
bool hasNoNegativeImmediate(double c);
// The immediate that subtracts c: its negation, or for an unsigned constant its complement to 2^32, the
// same modulo 2^32.
double subtrahendImmediate(double c);
// A whole number modulo 2^32, as a register holds it.
uint32_t wholeNumberModulo32(double whole);
// The immediate by which a constant meets a register in a sum, a difference, a bitwise operation or an
// assignment: those results are taken modulo 2^32, so a constant beyond 32 bits is its residue (of the
// whole number below it, as the emitter rounds down). Within 32 bits it stays as written.
double registerImmediate(double c);

// An operand's single value as a double, and its type's name for messages.
double operandAsDouble(const EvalResults& operand);
std::string operandTypeName(const EvalResults& operand);

}  // namespace kelvor
