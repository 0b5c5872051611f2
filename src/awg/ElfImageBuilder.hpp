#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace kelvor {

class Wavetable;

// Builds the 32-bit little-endian executable image of a compiled program: a section and a loaded segment
// per written waveform and for the code, then descriptive sections that are not loaded. Section 1 holds
// the section names; no section has an address of its own, the segments carry the load addresses.
class ElfImageBuilder {
public:
    ElfImageBuilder();

    void setBaseAddress(uint64_t address) { codeAddress_ = dataAddress_ = address; }
    uint64_t getDataAddress() const { return dataAddress_; }
    void setCodeAddress(uint64_t address) { codeAddress_ = address; }

    // Records each waveform's section and segment index in it.
    void addWaveforms(Wavetable& wavetable);
    uint64_t addCode(const std::vector<uint32_t>& words);
    void addSection(const std::string& name, std::string bytes);
    void addSection(const std::string& name, const std::vector<int32_t>& words);

    // Writes the image under a temporary name beside the path and renames it into place; false when the
    // file cannot be written.
    bool save(const std::string& path) const;

private:
    struct Section {
        std::string name;
        uint32_t type;
        uint32_t flags;
        uint32_t alignment;
        std::string data;
    };
    struct Segment {
        uint32_t flags;
        uint64_t address;
        std::size_t section;
    };

    std::size_t addSectionRecord(Section section);
    // The image to `file`; false when a write fails.
    bool write(std::ostream& file) const;

    uint64_t codeAddress_ = 0;
    uint64_t dataAddress_ = 0x60000;
    std::vector<Section> sections_;
    std::vector<Segment> segments_;
};

}  // namespace kelvor
