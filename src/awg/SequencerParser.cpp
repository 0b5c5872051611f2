#include "awg/SequencerParser.hpp"

#include "SequencerGrammar.hpp"
// The scanner header names the token value type YYSTYPE.
#define YYSTYPE C_STYPE
#include "SequencerLexer.hpp"
#include "awg/SyntaxNode.hpp"

#include <memory>

namespace kelvor {
namespace {

struct ScannerDeleter {
    void operator()(void* scanner) const { c_lex_destroy(scanner); }
};

}  // namespace

SyntaxNode* parseSequencer(const std::string& text) {
    yyscan_t rawScanner = nullptr;
    if (c_lex_init(&rawScanner) != 0) {
        return nullptr;
    }
    const std::unique_ptr<void, ScannerDeleter> scanner(rawScanner);
    // The whole text is scanned: a NUL byte inside it is an unexpected character, not the end.
    YY_BUFFER_STATE buffer = c__scan_bytes(text.data(), static_cast<int>(text.size()), rawScanner);
    SyntaxNode* root = nullptr;
    const int result = c_parse(&root, rawScanner);
    c__delete_buffer(buffer, rawScanner);
    if (result != 0) {
        // The partial program stays reachable from the root only; everything above it was released.
        freeSyntaxTree(root);
        return nullptr;
    }
    return root;
}

}  // namespace kelvor
