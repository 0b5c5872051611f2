#pragma once

#include "sim/SimNodeTree.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kelvor {

// The AWG cores of an instrument with the AWG option (nodes awgs/N/...). An ELF image written to
// elf/data is checked and taken apart: its CRC-16/CCITT-FALSE goes to elf/checksum, its ".c" section to
// sequencer/program, ".asm" to sequencer/assembly, ".waveforms" (JSON) to waveform/descriptors, and
// ready turns 1 (0 for bytes that are no ELF image of a program). enable runs the program: sequencer/status
// is 1 while it runs, 0 otherwise; with single set, a run ends by itself after the program's play time,
// the samples of its waveforms at `sampleRate` but at least `minimumRun` seconds (so that a client sees
// it run).
class SimAwgCores {
public:
    static constexpr double sampleRate = 1.8e9;
    static constexpr double minimumRun = 0.2;

    SimAwgCores(SimNodeTree& tree, std::string serial, double clockBase);

    // After a vector write completed on the node; returns the nodes that changed.
    std::vector<SimNode*> imageWritten(const SimNode& data, std::uint64_t now);
    // After a client set a node; returns the nodes that followed.
    std::vector<SimNode*> followSetting(const SimNode& changed, std::uint64_t now);
    // Ends single runs whose time is up.
    std::vector<SimNode*> turn(std::uint64_t now);

    // What a core ran: runs started, and single runs that ended by themselves. A test sees a run of a fifth of
    // a second here, however late it looks.
    struct Runs {
        std::uint64_t started = 0;
        std::uint64_t endedByThemselves = 0;
    };
    Runs runs(int core) const;

private:
    struct Core {
        double playSeconds = 0.0;
        bool running = false;
        std::uint64_t endsAt = 0;  // device ticks; single runs only
        Runs runs;
    };

    // The core a path below awgs/N/ names and the rest of the path; false for other paths.
    bool coreOf(const std::string& path, int& core, std::string& rest) const;
    SimNode* node(int core, const std::string& rest);
    // Writes a value and collects the node when it changed.
    void setInteger(int core, const std::string& rest, std::int64_t value, std::uint64_t now,
                    std::vector<SimNode*>& changed);
    void setText(int core, const std::string& rest, const std::string& text, std::uint64_t now,
                 std::vector<SimNode*>& changed);
    void stopRun(int core, std::uint64_t now, std::vector<SimNode*>& changed);

    SimNodeTree& tree_;
    std::string prefix_;  // "/dev1001/awgs/"
    double clockBase_;
    std::map<int, Core> cores_;
};

// The sections of a 32-bit little-endian ELF image by name; empty when the bytes are not one.
std::map<std::string, std::string> elfSections(const std::string& image);

}  // namespace kelvor
