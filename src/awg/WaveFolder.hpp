#pragma once

#include "awg/Compiler.hpp"

#include <string>
#include <vector>

namespace kelvor {

class Wavetable;

// Expands a wave list (file names, folders, patterns where only "*" is special and matches within one
// path component) and registers the wave files found: ".csv" and ".txt" as file waveforms, ".bin" and
// ".wave" read here as raw waveforms. Only paths that resolve inside `waveFolder` are used; symlinked
// folders are not searched. Missing entries and unlistable folders become warnings (205, 84); a raw file
// that cannot be read throws AWGCompilerException (205); sizes and counts are bounded by WaveLimits.
void registerWaveFiles(const std::vector<std::string>& names, const std::string& waveFolder, Wavetable& table,
                       std::vector<CompilerMessage>& messages);

// The wave list that stands for every wave file of the folder and of its sub-folders: what the AWG module
// registers when the user lists none.
std::vector<std::string> everyWaveFileOf(const std::string& waveFolder);

// Whether `path` matches `pattern`, in which "*" stands for any run of characters other than "/".
bool matchesWavePattern(const std::string& pattern, const std::string& path);

}  // namespace kelvor
