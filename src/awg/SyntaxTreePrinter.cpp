/*
 * Draws syntax trees as text in two layouts, each walked with an explicit stack. The short form
 * writes a node before its children: one prefix string grows on the way down and is cut back
 * before the next sibling. The long form closes a node's line after its children, so visit turns a
 * node into steps (child visits, words to write, a closing step) and pushes them in reverse for
 * the print loop to pop in order. Unfinished lines sit on a second stack, and a depth shared by
 * all long-form printers decides which connector comes next.
 */
#include "awg/SyntaxTreePrinter.hpp"

#include "awg/CompilerOutput.hpp"
#include "awg/SyntaxNode.hpp"

#include <array>
#include <cstdio>
#include <optional>
#include <ostream>
#include <sstream>
#include <vector>

namespace kelvor {
namespace {

constexpr const char* branchConnector = "\u251c\u2500";  // ├─
constexpr const char* lastConnector = "\u2514\u2500";    // └─
constexpr const char* openConnector = "\u250c\u2500";    // ┌─
constexpr const char* continueLine = "\u2502 ";          // │
// A long-form line no longer than the line number, separator, one connector and line end says nothing.
constexpr std::size_t emptyDumpLineBytes = 11;

// A fresh stream keeps the default six significant digits whatever flags the output stream
// carries: 1234567 gives 1.23457e+06.
std::string formatNumber(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

void printLeaf(std::ostream& out, const SyntaxNode& node) {
    switch (node.kind) {
        case eVALUE:
            if (node.varType == STRING) {
                out << " = " << node.name << " (STRING)";
            } else {
                out << " = " << formatNumber(node.value) << " (VALUE)";
            }
            break;
        case eVARIABLE:
            out << " = " << node.name;
            if (node.varType != NOTYPE) {
                out << " (" << varTypeToString(node.varType) << ")";
            }
            break;
        case eVARIABLETYPE:
            out << " = " << varTypeToString(node.varType);
            break;
        default:
            out << "????";
    }
}

// The long form walks with an explicit stack of steps: statement lists nest as deep as the program is
// long. A node's line is written after its children, and some statements write words between them, so a
// node becomes a sequence of steps on the line it owns (the top line while its children are done).
class LongFormPrinter {
public:
    explicit LongFormPrinter(std::ostream& out) : out_(out) {}

    void print(const SyntaxNode* root, int depth) {
        steps_.push_back({Step::Visit, root, depth, nullptr});
        while (!steps_.empty()) {
            const Step step = steps_.back();
            steps_.pop_back();
            switch (step.kind) {
                case Step::Visit:
                    visit(step.node, step.depth);
                    break;
                case Step::Emit:
                    // The stored line stays unchanged, so the same number and connectors can open
                    // the statement's next word. The children have removed their own lines by now,
                    // which makes back() the statement's line.
                    out_ << lines_.back() << step.word;
                    break;
                case Step::Append:
                    lines_.back() += step.word;
                    break;
                case Step::Finish:
                    finish(*step.node);
                    break;
            }
        }
    }

    // Shared by all printers, so a new dump compares its first nodes with the depth the previous
    // dump left. Empty only until the first non-null node is visited.
    static std::optional<int> lastDepth;

private:
    struct Step {
        enum Kind { Visit, Emit, Append, Finish };
        Kind kind;
        const SyntaxNode* node;
        int depth;
        const char* word;
    };

    // Starts a node's line and queues its steps. A null child adds neither a line nor a Finish
    // step, so lines_ stays balanced.
    void visit(const SyntaxNode* node, int depth) {
        if (!node) {
            return;
        }
        if (!lastDepth) {
            lastDepth = depth;
        }
        char number[16];
        std::snprintf(number, sizeof number, "%2d: ", node->line);
        std::string& line = lines_.emplace_back(number);
        for (int i = 1; i < depth; ++i) {
            line += continueLine;
        }
        // Stepping deeper opens a group, and a node at the same or a smaller depth joins one. From
        // a lastDepth of 0, two siblings at depth 1 get the open connector and then the branch
        // connector. A node at depth 0 gets none unless a list has lowered lastDepth to -1.
        if (depth > *lastDepth) {
            line += openConnector;
            lastDepth = depth;
        } else if (depth > 0) {
            line += branchConnector;
            lastDepth = depth;
        }
        planned_.clear();
        planBody(*node, depth, line);
        planned_.push_back({Step::Finish, node, depth, nullptr});
        // Reversed because the stack pops from the back. For an if, the pops run condition, "if
        // arg", body, "if body", Finish, with the children's own steps stacked on top as they are
        // visited.
        steps_.insert(steps_.end(), planned_.rbegin(), planned_.rend());
    }

    void finish(const SyntaxNode& node) {
        std::string& line = lines_.back();
        line += node.varType != NOTYPE ? " (" + varTypeToString(node.varType) + ")\n" : "\n";
        // The size counts bytes: " 7: " is 4, a connector 6 and the line end 1, so a bare list
        // line of 11 is dropped.
        if (line.size() > emptyDumpLineBytes) {
            out_ << line;
        }
        lines_.pop_back();
    }

    void child(const SyntaxNode& node, std::size_t index, int depth) {
        if (index < node.children.size()) {
            planned_.push_back({Step::Visit, node.children[index], depth, nullptr});
        }
    }

    // Each child of a statement is followed by the word that names it; the last word stays on the
    // statement's own line, except after a switch and a case, whose words are all written at once.
    struct StatementWords {
        std::array<const char*, 4> words;
        std::size_t count;
        bool emitLast;
    };

    // Commands eIF (0) to eCONDEXPR (8) index the table directly, so the rows must keep the order
    // of CommandType. Other commands yield null and fall to the switch in planCommand.
    static const StatementWords* statementWords(int32_t command) {
        static const std::array<StatementWords, 9> table = {{
            {{"if arg\n", "if body"}, 2, false},                                              // eIF
            {{"if arg\n", "if body\n", "else body"}, 3, false},                               // eIFELSE
            {{"switch arg\n", "cases\n"}, 2, true},                                           // eSWITCH
            {{"case \n", "do\n"}, 2, true},                                                   // eCASE
            {{"for arg init\n", "for arg cmp\n", "for arg action\n", "for body"}, 4, false},  // eFOR
            {{"while arg\n", "while body"}, 2, false},                                        // eWHILE
            {{"do-while args\n", "do-while body"}, 2, false},                                 // eDOWHILE
            {{"repeat arg\n", "repeat body"}, 2, false},                                      // eREPEAT
            {{"cond\n", "value\n", "else"}, 3, false},                                        // eCONDEXPR
        }};
        return command >= eIF && command <= eCONDEXPR ? &table[static_cast<std::size_t>(command)] : nullptr;
    }

    void planCommand(const SyntaxNode& node, int depth, std::string& line) {
        const int next = depth + 1;
        if (const StatementWords* statement = statementWords(node.command)) {
            // With three words, as in if-else, words 0 and 1 become Emit steps and word 2 an
            // Append that finish writes. A missing or null child still gets its word.
            for (std::size_t i = 0; i < statement->count; ++i) {
                child(node, i, next);
                const bool emit = i + 1 < statement->count || statement->emitLast;
                planned_.push_back({emit ? Step::Emit : Step::Append, nullptr, depth, statement->words[i]});
            }
            return;
        }
        switch (node.command) {
            case eCONTINUE:
                line += "continue";
                break;
            case eBREAK:
                line += "break";
                break;
            case eRETURN:
            case eGOTO:
            case eNEG:
            case ePOS:
            case eINV:
            case eNOT: {
                static const char* const words[] = {"return", "goto", "-", "+", "~", "!"};
                // Relies on eRETURN to eNOT being consecutive: eNEG is 13, and 13 - 11 = 2 picks
                // "-".
                line += words[node.command - eRETURN];
                child(node, 0, next);
                break;
            }
            default:
                line += "error";
        }
    }

    // Text before the first child goes straight onto the line; the rest is planned as steps.
    void planBody(const SyntaxNode& node, int depth, std::string& line) {
        const int next = depth + 1;
        switch (node.kind) {
            case eALLOCATE:
                line += "allocate";
                break;
            case eCOMMAND:
                planCommand(node, depth, line);
                break;
            case eFUNCTION:
                line += "function";
                for (std::size_t i = 0; i < 4; ++i) {
                    child(node, i, next);
                }
                break;
            case eFUNCTIONCALL:
                line += "prototype";
                child(node, 0, next);
                child(node, 1, next);
                break;
            case eVARIABLE:
                line += "name: " + node.name;
                break;
            case eOPERATOR:
                line += "operator (" + operatorName(node.operatorCode) + ")";
                child(node, 0, next);
                child(node, 1, next);
                break;
            case eARRAY:
                line += "array\n";
                child(node, 0, next);
                child(node, 1, next);
                break;
            case eLIST: {
                const SyntaxNode* head = node.children.empty() ? nullptr : node.children[0];
                // Both children keep the list's own depth, so nested lists flatten into siblings.
                // When the head is no list, lowering lastDepth makes the next node at this depth
                // take the open connector: at depth 2 it becomes 1, and 2 > 1.
                if (!head || head->kind != eLIST) {
                    lastDepth = depth - 1;
                }
                child(node, 0, depth);
                child(node, 1, depth);
                break;
            }
            case eSIZEOF:
                line += "sizeof\n";
                child(node, 0, next);
                break;
            case eLABEL:
                line += "label\n";
                child(node, 0, next);
                break;
            case eVARIABLETYPE:
                line += "variable type: ";
                break;
            case eVALUE:
                line += node.name.empty() ? "value : " + formatNumber(node.value) : "str : " + node.name;
                break;
        }
    }

    std::ostream& out_;
    std::vector<Step> steps_;
    std::vector<Step> planned_;
    // The lines of the nodes being printed, innermost last.
    std::vector<std::string> lines_;
};

std::optional<int> LongFormPrinter::lastDepth;

// One step of the short form: a node below its parent's prefix (of the given length), drawn with the
// connector of a last or an inner child; the root has no connector.
struct ShortFormStep {
    const SyntaxNode* node;
    // Length in bytes, not columns: below an inner child the prefix grows by 4 bytes for
    // continueLine, below a last child by 2 spaces.
    std::size_t prefixLength;
    bool last;
    bool root;
};

}  // namespace

void printSyntaxTree(const SyntaxNode* root, const std::string& rootPrefix) {
    std::ostream& out = compilerOutput();
    // One prefix for the whole walk, cut back to the parent's length before each child.
    std::string prefix = rootPrefix;
    std::vector<ShortFormStep> steps{{root, prefix.size(), true, true}};
    while (!steps.empty()) {
        const ShortFormStep step = steps.back();
        steps.pop_back();
        if (!step.root) {
            // Earlier siblings only appended behind the parent's prefix, so cutting to its length
            // restores it.
            prefix.resize(step.prefixLength);
            out << prefix << (step.last ? lastConnector : branchConnector);
            prefix += step.last ? "  " : continueLine;
        }
        const SyntaxNode* node = step.node;
        if (!node) {
            out << "NULL\n";
            continue;
        }
        out << syntaxNodeTypeName(node->kind);
        if (node->kind == eOPERATOR) {
            out << " (" << operatorName(node->operatorCode) << ")";
        } else if (node->kind == eCOMMAND) {
            out << " (" << commandTypeName(node->command) << ")";
        }
        if (node->children.empty()) {
            printLeaf(out, *node);
        }
        out << "  (line: " << node->line << ")\n";
        const std::size_t count = node->children.size();
        // Pushed from last to first so that the first child is popped first; of three children,
        // index 2 carries the last flag.
        for (std::size_t i = count; i-- > 0;) {
            steps.push_back({node->children[i], prefix.size(), i + 1 == count, false});
        }
    }
}

void dumpSyntaxTree(const SyntaxNode* node, int depth) {
    LongFormPrinter(compilerOutput()).print(node, depth);
}

}  // namespace kelvor
