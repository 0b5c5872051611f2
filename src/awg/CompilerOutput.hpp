#pragma once

#include <iosfwd>

namespace kelvor {

// Where the compiler's debug and diagnostic printing goes (tree dumps, listings, unreported lexer
// characters). std::cout unless a caller, such as a test or a module capturing output, replaces it.
std::ostream& compilerOutput();
// nullptr restores std::cout. The stream must outlive its use.
void setCompilerOutput(std::ostream* stream);

}  // namespace kelvor
