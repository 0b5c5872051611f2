#include "awg/SyntaxTreePrinter.hpp"

#include "awg/CompilerOutput.hpp"
#include "awg/SyntaxNode.hpp"

#include <array>
#include <cstdio>
#include <optional>
#include <ostream>
#include <sstream>

namespace kelvor {
namespace {

constexpr const char* branchConnector = "\u251c\u2500";  // ├─
constexpr const char* lastConnector = "\u2514\u2500";    // └─
constexpr const char* openConnector = "\u250c\u2500";    // ┌─
constexpr const char* continueLine = "\u2502 ";          // │
// A long-form line no longer than the line number, separator, one connector and line end says nothing.
constexpr std::size_t emptyDumpLineBytes = 11;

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

class LongFormPrinter {
public:
    explicit LongFormPrinter(std::ostream& out) : out_(out) {}

    void print(const SyntaxNode* node, int depth) {
        if (!node) {
            return;
        }
        if (!lastDepth) {
            lastDepth = depth;
        }
        char number[16];
        std::snprintf(number, sizeof number, "%2d: ", node->line);
        std::string line = number;
        for (int i = 1; i < depth; ++i) {
            line += continueLine;
        }
        if (depth > *lastDepth) {
            line += openConnector;
            lastDepth = depth;
        } else if (depth > 0) {
            line += branchConnector;
            lastDepth = depth;
        }
        printBody(*node, depth, line);
        line += node->varType != NOTYPE ? " (" + varTypeToString(node->varType) + ")\n" : "\n";
        if (line.size() > emptyDumpLineBytes) {
            out_ << line;
        }
    }

private:
    void child(const SyntaxNode& node, std::size_t index, int depth) {
        if (index < node.children.size()) {
            print(node.children[index], depth);
        }
    }

    void emit(const std::string& line, const char* word) { out_ << line << word; }

    // Each child of a statement is followed by the word that names it; the last word stays on the
    // statement's own line, except after a switch and a case, whose words are all written at once.
    struct StatementWords {
        std::array<const char*, 4> words;
        std::size_t count;
        bool emitLast;
    };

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

    void printCommand(const SyntaxNode& node, int depth, std::string& line) {
        const int next = depth + 1;
        if (const StatementWords* statement = statementWords(node.command)) {
            for (std::size_t i = 0; i < statement->count; ++i) {
                child(node, i, next);
                if (i + 1 < statement->count || statement->emitLast) {
                    emit(line, statement->words[i]);
                } else {
                    line += statement->words[i];
                }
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
                line += words[node.command - eRETURN];
                child(node, 0, next);
                break;
            }
            default:
                line += "error";
        }
    }

    void printBody(const SyntaxNode& node, int depth, std::string& line) {
        const int next = depth + 1;
        switch (node.kind) {
            case eALLOCATE:
                line += "allocate";
                break;
            case eCOMMAND:
                printCommand(node, depth, line);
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

public:
    static std::optional<int> lastDepth;
};

std::optional<int> LongFormPrinter::lastDepth;

}  // namespace

void printSyntaxTree(const SyntaxNode* node, const std::string& prefix) {
    std::ostream& out = compilerOutput();
    if (!node) {
        out << "NULL\n";
        return;
    }
    out << syntaxNodeTypeName(node->kind);
    if (node->kind == eOPERATOR) {
        out << " (" << operatorName(node->operatorCode) << ")";
    } else if (node->kind == eCOMMAND) {
        out << " (" << commandTypeName(node->command) << ")";
    }
    if (node->children.empty()) {
        printLeaf(out, *node);
        out << "  (line: " << node->line << ")\n";
        return;
    }
    out << "  (line: " << node->line << ")\n";
    const std::size_t count = node->children.size();
    for (std::size_t i = 0; i < count; ++i) {
        const bool last = i + 1 == count;
        out << prefix << (last ? lastConnector : branchConnector);
        printSyntaxTree(node->children[i], prefix + (last ? "  " : continueLine));
    }
}

void dumpSyntaxTree(const SyntaxNode* node, int depth) {
    LongFormPrinter(compilerOutput()).print(node, depth);
}

}  // namespace kelvor
