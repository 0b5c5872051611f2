/*
 * Collects sections and segments in memory and then lays them out as an ELF32 file. The add
 * methods append to two lists, in which a segment refers to its section by index, and nothing is
 * given a file position until write() runs. That method first computes all offsets, then emits the
 * headers, the data and the section header table in the same order. Addresses must be set before
 * the code and data that use them are added.
 */
#include "awg/ElfImageBuilder.hpp"

#include "awg/Wavetable.hpp"

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace kelvor {
namespace {

constexpr uint32_t loadAlignment = 0x20;
constexpr uint32_t descriptiveAlignment = 4;

// Copies the record as it lies in memory, so its fields have the host's byte order; the header
// declares little-endian.
template <typename Record>
void appendRecord(std::string& out, const Record& record) {
    out.append(reinterpret_cast<const char*>(&record), sizeof record);
}

// Lowest byte first on any host: the 16-bit word 0x1234 gives 34 12. The unsigned type keeps the
// shift from copying the sign bit, so the int32_t -2 gives FE FF FF FF.
template <typename Word>
std::string littleEndianBytes(const std::vector<Word>& words) {
    std::string bytes;
    bytes.reserve(words.size() * sizeof(Word));
    for (const Word word : words) {
        auto value = static_cast<std::make_unsigned_t<Word>>(word);
        for (std::size_t i = 0; i < sizeof(Word); ++i) {
            bytes.push_back(static_cast<char>(value & 0xFF));
            value = static_cast<std::make_unsigned_t<Word>>(value >> 8);
        }
    }
    return bytes;
}

}  // namespace

// The order is fixed: ELF reserves index 0 for the null section, and write() expects the name
// table at index 1. Its data stays empty here because the names are only known when writing.
ElfImageBuilder::ElfImageBuilder() {
    sections_.push_back({"", SHT_NULL, 0, 0, {}});
    sections_.push_back({".shstrtab", SHT_STRTAB, 0, 1, {}});
}

// Sections are only ever appended, so a returned index stays valid.
std::size_t ElfImageBuilder::addSectionRecord(Section section) {
    sections_.push_back(std::move(section));
    return sections_.size() - 1;
}

void ElfImageBuilder::addWaveforms(Wavetable& wavetable) {
    for (int32_t i = 0; i < wavetable.size(); ++i) {
        Waveform& waveform = *wavetable.getWaveformAt(i);
        if (!waveform.used || waveform.samples.empty()) {
            continue;
        }
        // A waveform with a used parent stores no samples of its own: its segment maps the
        // parent's section at the child's address. The parent must come earlier in the table,
        // because its sectionIndex is read here.
        if (waveform.parent && waveform.parent->used) {
            segments_.push_back({PF_R, waveform.address, waveform.parent->sectionIndex});
        } else {
            const std::size_t section =
                addSectionRecord({".wf_" + waveform.name, SHT_PROGBITS, SHF_ALLOC, loadAlignment,
                                  littleEndianBytes(waveform.samples)});
            waveform.sectionIndex = static_cast<uint16_t>(section);
            segments_.push_back({PF_R, waveform.address, section});
        }
        waveform.segmentIndex = static_cast<uint16_t>(segments_.size() - 1);
    }
}

// The segment takes the code address as it is now, while write() reads it again for the entry
// point; changing it in between would make the two differ.
uint64_t ElfImageBuilder::addCode(const std::vector<uint32_t>& words) {
    const std::size_t section = addSectionRecord(
        {".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, loadAlignment, littleEndianBytes(words)});
    segments_.push_back({PF_R | PF_X, codeAddress_, section});
    return codeAddress_;
}

// No segment is made and SHF_ALLOC is not set, so a loader leaves these bytes in the file.
void ElfImageBuilder::addSection(const std::string& name, std::string bytes) {
    addSectionRecord({name, SHT_PROGBITS, 0, descriptiveAlignment, std::move(bytes)});
}

void ElfImageBuilder::addSection(const std::string& name, const std::vector<int32_t>& words) {
    addSection(name, littleEndianBytes(words));
}

bool ElfImageBuilder::write(std::ostream& file) const {
    // The leading zero byte makes offset 0 the empty name. ".shstrtab" then starts at 1 and, with
    // 9 characters and its terminator, the next name starts at 11.
    std::string names(1, '\0');
    std::vector<uint32_t> nameOffsets;
    for (const Section& section : sections_) {
        if (section.name.empty()) {
            nameOffsets.push_back(0);
            continue;
        }
        nameOffsets.push_back(static_cast<uint32_t>(names.size()));
        names += section.name;
        names += '\0';
    }
    const auto data = [&](std::size_t i) -> const std::string& { return i == 1 ? names : sections_[i].data; };
    // Header, program headers, then each section's data at its alignment, then the section headers. The
    // places come first, so that each section's data goes to the file from where it stands: the source
    // and asm texts of a long program run to megabytes.
    const std::size_t headBytes = sizeof(Elf32_Ehdr) + segments_.size() * sizeof(Elf32_Phdr);
    // Rounds up to a multiple; 0 means no alignment and must not reach the division.
    const auto alignUp = [](std::size_t position, std::size_t alignment) {
        return alignment == 0 ? position : (position + alignment - 1) / alignment * alignment;
    };
    std::vector<uint32_t> offsets(sections_.size(), 0);
    std::vector<uint32_t> sizes(sections_.size(), 0);
    std::size_t position = headBytes;
    // With one segment the headers take 52 + 32 = 84 bytes. If the only other section is .text,
    // the 17 bytes of names end at 101 and the code starts at 128. Entry 0 keeps offset and size
    // 0, as the null section needs. Offsets are stored in 32 bits, so the image must stay below 4
    // GiB.
    for (std::size_t i = 1; i < sections_.size(); ++i) {
        position = alignUp(position, sections_[i].alignment);
        offsets[i] = static_cast<uint32_t>(position);
        sizes[i] = static_cast<uint32_t>(data(i).size());
        position += data(i).size();
    }
    const auto sectionHeaderOffset = static_cast<uint32_t>(alignUp(position, descriptiveAlignment));

    std::string head(headBytes, '\0');
    Elf32_Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS32;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_ident[EI_OSABI] = ELFOSABI_NONE;
    header.e_type = ET_EXEC;
    header.e_machine = EM_NONE;
    header.e_version = EV_CURRENT;
    header.e_entry = static_cast<Elf32_Addr>(codeAddress_);
    // ELF uses 0 here for a file without program headers.
    header.e_phoff = segments_.empty() ? 0 : sizeof(Elf32_Ehdr);
    header.e_shoff = sectionHeaderOffset;
    header.e_ehsize = sizeof(Elf32_Ehdr);
    header.e_phentsize = sizeof(Elf32_Phdr);
    header.e_phnum = static_cast<Elf32_Half>(segments_.size());
    header.e_shentsize = sizeof(Elf32_Shdr);
    header.e_shnum = static_cast<Elf32_Half>(sections_.size());
    header.e_shstrndx = 1;
    std::memcpy(head.data(), &header, sizeof header);
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        const Segment& segment = segments_[i];
        Elf32_Phdr program{};
        program.p_type = PT_LOAD;
        program.p_flags = segment.flags;
        program.p_offset = offsets[segment.section];
        program.p_vaddr = program.p_paddr = static_cast<Elf32_Addr>(segment.address);
        program.p_filesz = program.p_memsz = sizes[segment.section];
        // ELF wants address and file offset to agree modulo this value. The data starts at a
        // multiple of 0x20, so the load address must be one too.
        program.p_align = loadAlignment;
        std::memcpy(head.data() + sizeof(Elf32_Ehdr) + i * sizeof(Elf32_Phdr), &program, sizeof program);
    }

    // Counted here, not asked of the stream, so offsets are relative to the first byte of the
    // image.
    std::size_t written = 0;
    const auto put = [&](const char* bytes, std::size_t count) {
        file.write(bytes, static_cast<std::streamsize>(count));
        written += count;
    };
    // Fills the gap in pieces of at most 32 zeros; from 101 to 128 it is one piece of 27.
    const auto padTo = [&](std::size_t offset) {
        static constexpr char zeros[loadAlignment] = {};
        while (written < offset) {
            put(zeros, std::min(sizeof zeros, offset - written));
        }
    };
    put(head.data(), head.size());
    for (std::size_t i = 1; i < sections_.size(); ++i) {
        padTo(offsets[i]);
        put(data(i).data(), data(i).size());
    }
    padTo(sectionHeaderOffset);
    std::string sectionHeaders;
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        const Section& section = sections_[i];
        Elf32_Shdr record{};
        record.sh_name = nameOffsets[i];
        record.sh_type = section.type;
        record.sh_flags = section.flags;
        record.sh_offset = offsets[i];
        record.sh_size = sizes[i];
        record.sh_addralign = section.alignment;
        appendRecord(sectionHeaders, record);
    }
    put(sectionHeaders.data(), sectionHeaders.size());
    // A stream keeps its failed state, so this one test also covers all earlier writes.
    return static_cast<bool>(file.flush());
}

bool ElfImageBuilder::save(const std::string& path) const {
    // The process id keeps two processes from writing the same temporary file, and staying in the
    // target's directory lets the rename replace the old file in one step.
    const std::string temporary = path + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!file || !write(file)) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return false;
        }
    }
    // The inner block has closed the file by now, so the complete image gets the final name.
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

}  // namespace kelvor
