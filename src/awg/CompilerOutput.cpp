/*
 * Keeps one shared, non-owning stream pointer that is never null, since the setter replaces
 * nullptr.
 */
#include "awg/CompilerOutput.hpp"

#include <iostream>

namespace kelvor {
namespace {
std::ostream* outputStream = &std::cout;
}

std::ostream& compilerOutput() {
    return *outputStream;
}

void setCompilerOutput(std::ostream* stream) {
    outputStream = stream ? stream : &std::cout;
}

}  // namespace kelvor
