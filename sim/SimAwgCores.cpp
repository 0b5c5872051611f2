/*
 * Simulates the life of sequencer cores: loading an ELF image, starting on enable, and stopping on
 * request or when a single run's time is up. Writing an image stops the core, publishes the
 * image's sections as nodes and derives the play time and readiness that a later enable depends
 * on. The per-core state in cores_ links these steps, and turn has to be called with the current
 * tick for timed runs to end. The handlers return the nodes they changed.
 */
#include "sim/SimAwgCores.hpp"

#include "base/Crc16.hpp"
#include "base/JsonParser.hpp"
#include "sim/SimInputLimits.hpp"

#include <boost/property_tree/ptree.hpp>

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <sstream>

namespace kelvor {

namespace {

// Copies bytes because a record may sit at an unaligned offset, so Record has to be trivially
// copyable. The offset is compared first so that the subtraction cannot wrap.
template <typename Record>
bool readRecord(const std::string& image, std::size_t offset, Record& record) {
    if (offset > image.size() || image.size() - offset < sizeof(Record)) {
        return false;
    }
    std::memcpy(&record, image.data() + offset, sizeof(Record));
    return true;
}

// Samples of all waveforms the descriptors list (length per channel times channels).
double waveformSamples(const std::string& descriptors) {
    boost::property_tree::ptree root;
    try {
        readBoundedJson(descriptors, "the waveform descriptors", root, SimInputLimits::waveformDescriptors);
    } catch (const boost::property_tree::ptree_error&) {
        // Descriptors that do not parse count as no samples, which leaves the run at its minimum
        // length.
        return 0.0;
    }
    double samples = 0.0;
    // Not get_child with a default: a temporary default would be gone before the loop reads it.
    if (const auto waveforms = root.get_child_optional("waveforms")) {
        for (const auto& [key, entry] : *waveforms) {
            samples += entry.get<double>("length", 0.0);
        }
    }
    return samples;
}

}  // namespace

// Maps section names to their bytes for a 32-bit little-endian ELF image. A bad header, section
// table or name table yields an empty map, while a single unusable section is merely left out.
std::map<std::string, std::string> elfSections(const std::string& image) {
    Elf32_Ehdr header{};
    // The entry size must match because the table is walked in steps of Elf32_Shdr, and the name
    // index check also rejects a table without sections.
    if (!readRecord(image, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS32 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
        header.e_shentsize != sizeof(Elf32_Shdr) || header.e_shstrndx >= header.e_shnum) {
        return {};
    }
    std::vector<Elf32_Shdr> sections(header.e_shnum);
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (!readRecord(image, header.e_shoff + i * sizeof(Elf32_Shdr), sections[i])) {
            return {};
        }
    }
    const auto contents = [&image](const Elf32_Shdr& section) -> std::optional<std::string> {
        // A NOBITS section states a size but occupies no bytes in the image, so its offset and
        // size must not be used to read.
        if (section.sh_type == SHT_NOBITS || section.sh_offset > image.size() ||
            image.size() - section.sh_offset < section.sh_size) {
            return std::nullopt;
        }
        return image.substr(section.sh_offset, section.sh_size);
    };
    const std::optional<std::string> names = contents(sections[header.e_shstrndx]);
    if (!names) {
        return {};
    }
    std::map<std::string, std::string> byName;
    for (const Elf32_Shdr& section : sections) {
        const std::optional<std::string> data = contents(section);
        if (section.sh_type == SHT_NULL || !data || section.sh_name >= names->size()) {
            continue;
        }
        // The name runs up to its zero byte, or to the string's own terminator if the table lacks
        // one. Of sections with the same name the last one wins.
        byName[names->c_str() + section.sh_name] = *data;
    }
    return byName;
}

SimAwgCores::SimAwgCores(SimNodeTree& tree, std::string serial, double clockBase)
    : tree_(tree), prefix_("/" + std::move(serial) + "/awgs/"), clockBase_(clockBase) {}

// Splits a path below the prefix into core number and remainder: with the prefix "/x/awgs/",
// "/x/awgs/2/elf/data" gives 2 and "elf/data". The outputs are left untouched on failure.
bool SimAwgCores::coreOf(const std::string& path, int& core, std::string& rest) const {
    if (!path.starts_with(prefix_)) {
        return false;
    }
    const std::size_t slash = path.find('/', prefix_.size());
    if (slash == std::string::npos || slash == prefix_.size()) {
        return false;
    }
    const std::string number = path.substr(prefix_.size(), slash - prefix_.size());
    // At most three digits keep std::stoi from overflowing.
    if (!std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        number.size() > 3) {
        return false;
    }
    core = std::stoi(number);
    rest = path.substr(slash + 1);
    return true;
}

SimNode* SimAwgCores::node(int core, const std::string& rest) {
    return tree_.find(prefix_ + std::to_string(core) + "/" + rest);
}

// Reports a node only if its value really changes; a node absent from the tree is ignored.
void SimAwgCores::setInteger(int core, const std::string& rest, std::int64_t value, std::uint64_t now,
                             std::vector<SimNode*>& changed) {
    SimNode* target = node(core, rest);
    if (target != nullptr && target->integerValue != value) {
        target->integerValue = value;
        target->timestamp = now;
        changed.push_back(target);
    }
}

// Unlike setInteger, reports the node even when the text is the same as before.
void SimAwgCores::setText(int core, const std::string& rest, const std::string& text, std::uint64_t now,
                          std::vector<SimNode*>& changed) {
    SimNode* target = node(core, rest);
    if (target != nullptr) {
        target->bytes = text;
        target->vectorElementType = 6;
        target->timestamp = now;
        changed.push_back(target);
    }
}

// Leaves the run counters and play time alone, so the core can be enabled again with the same
// program.
void SimAwgCores::stopRun(int core, std::uint64_t now, std::vector<SimNode*>& changed) {
    cores_[core].running = false;
    setInteger(core, "enable", 0, now, changed);
    setInteger(core, "sequencer/status", 0, now, changed);
}

std::vector<SimNode*> SimAwgCores::imageWritten(const SimNode& data, std::uint64_t now) {
    std::vector<SimNode*> changed;
    int core = 0;
    std::string rest;
    if (!coreOf(data.path, core, rest) || rest != "elf/data") {
        return changed;
    }
    // The stop comes first, so the core is no longer marked running when its program and play time
    // are replaced.
    stopRun(core, now, changed);
    // Covers the whole image as written, even one that does not parse as ELF.
    setInteger(core, "elf/checksum", crc16CcittFalse(data.bytes.data(), data.bytes.size()), now, changed);
    const std::map<std::string, std::string> sections = elfSections(data.bytes);
    const bool program = sections.count(".text") != 0;
    const auto section = [&sections](const char* name) {
        const auto found = sections.find(name);
        return found == sections.end() ? std::string() : found->second;
    };
    setText(core, "sequencer/program", section(".c"), now, changed);
    setText(core, "sequencer/assembly", section(".asm"), now, changed);
    setText(core, "waveform/descriptors", section(".waveforms"), now, changed);
    // Samples divided by the rate give seconds; followSetting turns them into ticks only when the
    // core starts.
    cores_[core].playSeconds = waveformSamples(section(".waveforms")) / sampleRate;
    // Without a .text section the core is not ready, and followSetting then refuses to enable it.
    setInteger(core, "ready", program ? 1 : 0, now, changed);
    return changed;
}

std::vector<SimNode*> SimAwgCores::followSetting(const SimNode& changed, std::uint64_t now) {
    std::vector<SimNode*> followers;
    int core = 0;
    std::string rest;
    if (!coreOf(changed.path, core, rest) || rest != "enable") {
        return followers;
    }
    Core& state = cores_[core];
    const SimNode* ready = node(core, "ready");
    if (changed.integerValue == 0 || ready == nullptr || ready->integerValue == 0) {
        // A refused start has to write enable back to 0, whereas a switch-off already has it there
        // and only needs the status cleared.
        if (changed.integerValue != 0) {
            // Nothing to run: the core does not start.
            stopRun(core, now, followers);
        } else {
            state.running = false;
            setInteger(core, "sequencer/status", 0, now, followers);
        }
        return followers;
    }
    state.running = true;
    // Enabling a core that is already running counts as another start and sets its end anew.
    ++state.runs.started;
    const SimNode* single = node(core, "single");
    const double seconds = std::max(state.playSeconds, minimumRun);
    // An end of 0 means the run goes on until it is stopped. For a single run of 0.5 s at 1000
    // ticks per second the end is now + 500.
    state.endsAt = single != nullptr && single->integerValue != 0
                       ? now + static_cast<std::uint64_t>(seconds * clockBase_)
                       : 0;
    setInteger(core, "sequencer/status", 1, now, followers);
    return followers;
}

std::vector<SimNode*> SimAwgCores::turn(std::uint64_t now) {
    std::vector<SimNode*> changed;
    for (auto& [core, state] : cores_) {
        // The running check matters because stopRun leaves the old endsAt in place. Stopping here
        // adds no entry to cores_, as the core is already in it, so the loop stays valid.
        if (state.running && state.endsAt != 0 && now >= state.endsAt) {
            ++state.runs.endedByThemselves;
            stopRun(core, now, changed);
        }
    }
    return changed;
}

SimAwgCores::Runs SimAwgCores::runs(int core) const {
    // Looks the core up without inserting it; one never used reports default counters.
    const auto found = cores_.find(core);
    return found == cores_.end() ? Runs{} : found->second.runs;
}

}  // namespace kelvor
