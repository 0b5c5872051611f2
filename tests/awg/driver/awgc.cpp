// Test driver of the sequencer compiler: compiles one file as the AWG module does and prints the
// messages (and with --asm the asm text). Exit status 0 on success, 1 when the compile fails, 2 on a
// usage error.
#include "awg/AWGCompiler.hpp"
#include "awg/CompileMutex.hpp"
#include "awg/WaveFolder.hpp"

#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>

namespace {

constexpr const char* usage =
    "usage: awgc [--base 0xD0000000] [--waves DIR] [-o OUT.elf] [--asm] [--string] FILE\n"
    "  --waves   register every wave file of DIR and its sub-folders, as the AWG module does\n"
    "  --string  read FILE and compile its text as a string (no source path in the image)\n";

struct Options {
    uint32_t base = 0xD0000000;
    std::string output;
    bool printAsm = false;
    bool asString = false;
    std::string waves;
    std::string source;
};

// An option that needs a value but stands last falls through to the final branch and is refused,
// as are an unknown option and a second file name.
bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--base" && hasValue) {
            // Base 0 lets the prefix choose the number system, so 0x10 and 16 are equal. Text that
            // is no number throws, which main answers with the usage text.
            options.base = static_cast<uint32_t>(std::stoul(argv[++i], nullptr, 0));
        } else if (argument == "--waves" && hasValue) {
            options.waves = argv[++i];
        } else if (argument == "-o" && hasValue) {
            options.output = argv[++i];
        } else if (argument == "--asm") {
            options.printAsm = true;
        } else if (argument == "--string") {
            options.asString = true;
        } else if (!argument.starts_with("-") && options.source.empty()) {
            options.source = argument;
        } else {
            return false;
        }
    }
    return !options.source.empty();
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    try {
        if (!parse(argc, argv, options)) {
            std::cerr << usage;
            return 2;
        }
    } catch (const std::exception&) {
        std::cerr << usage;
        return 2;
    }
    // Taken before the compiler is created and therefore released after it is destroyed, so the
    // lock covers the compiler's whole life.
    const std::lock_guard lock(kelvor::compileMutex());
    kelvor::AWGCompiler compiler;
    try {
        compiler.setBaseAddress(options.base);
        compiler.setTarget("quillan");
        if (!options.waves.empty()) {
            compiler.setWaveFolder(options.waves);
            compiler.loadWaves(kelvor::everyWaveFileOf(options.waves));
        }
        if (options.asString) {
            // Binary mode hands the text to the compiler byte for byte, without line end
            // conversion.
            std::ifstream file(options.source, std::ios::binary);
            if (!file) {
                std::cerr << "awgc: cannot read " << options.source << "\n";
                return 2;
            }
            std::ostringstream text;
            text << file.rdbuf();
            compiler.compileString(text.str());
        } else {
            compiler.compileFile(options.source);
        }
        // Inside the try block, so a write that throws the compiler's exception is reported like a
        // failed compile, with status 1.
        if (!options.output.empty()) {
            compiler.writeToElf(options.output);
        }
    } catch (const kelvor::AWGCompilerException& e) {
        const std::string messages = compiler.getMessages();
        // The collected messages take precedence; the exception's own text is printed only when
        // there are none, so a failure never passes silently.
        std::cout << (messages.empty() ? std::string(e.what()) + "\n" : messages);
        return 1;
    }
    // A successful compile may have messages too, so they are printed here as well, ahead of the
    // asm text.
    std::cout << compiler.getMessages();
    if (options.printAsm) {
        std::cout << compiler.getAsm();
    }
    return 0;
}
