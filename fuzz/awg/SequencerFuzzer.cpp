// Program texts through the scanner and parser; every accepted tree is copied and both are released.
#include "awg/CompileMutex.hpp"
#include "awg/CompilerOutput.hpp"
#include "awg/ParseState.hpp"
#include "awg/SequencerParser.hpp"
#include "awg/SyntaxNode.hpp"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <sstream>
#include <string>

// Parses each input, clones the resulting tree and frees the original before the clone, so a node
// shared by both would be touched after its release. The lock is held throughout because the
// output, compile state and reporter are set up through global calls.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::lock_guard<std::mutex> lock(kelvor::compileMutex());
    std::ostringstream output;
    kelvor::setCompilerOutput(&output);
    kelvor::resetCompileState();
    kelvor::setParserMessageReporter([](int32_t, const std::string&) { kelvor::setCompileErrorFlag(); });
    kelvor::SyntaxNode* root = kelvor::parseSequencer(std::string(reinterpret_cast<const char*>(data), size));
    kelvor::SyntaxNode* copy = kelvor::cloneSyntaxTree(root);
    kelvor::freeSyntaxTree(root);
    kelvor::freeSyntaxTree(copy);
    kelvor::setParserMessageReporter({});
    // Unset before returning, as the stream it points to is local.
    kelvor::setCompilerOutput(nullptr);
    return 0;
}
