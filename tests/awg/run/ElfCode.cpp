/*
 * Finds the ".text" section of a 32-bit ELF image and returns it as instruction words. The file is
 * read into memory once, and later reads go through bounds-checked accessors, so a cut-off image
 * throws instead of giving wrong words. The path leads from the file header to the section table,
 * then to the section names, then to the matching section.
 */
#include "ElfCode.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kelvor::testing {
namespace {

// Little-endian fields of the 32-bit ELF header and section header.
constexpr std::size_t sectionTableOffsetField = 0x20;
constexpr std::size_t sectionEntrySizeField = 0x2E;
constexpr std::size_t sectionCountField = 0x30;
constexpr std::size_t sectionNamesIndexField = 0x32;
constexpr std::size_t sectionNameField = 0;
constexpr std::size_t sectionOffsetField = 16;
constexpr std::size_t sectionSizeField = 20;

class Image {
public:
    explicit Image(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            throw std::runtime_error("cannot read the image " + path);
        }
        bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // 0x34 is the size of the 32-bit file header. Bytes 4 and 5 mark the 32-bit class and
        // little-endian order. The magic text is split because "E" would otherwise be read as part
        // of the hex escape.
        if (bytes_.size() < 0x34 || bytes_.compare(0, 4, "\x7f" "ELF") != 0 || bytes_[4] != 1 || bytes_[5] != 1) {
            throw std::runtime_error("not a 32-bit little-endian ELF image: " + path);
        }
    }

    uint32_t word(std::size_t offset, std::size_t size) const {
        if (offset + size > bytes_.size()) {
            throw std::runtime_error("the image ends inside a field");
        }
        uint32_t value = 0;
        // Goes from the highest byte down: the bytes 34 12 give 0x1234. The result has room for at
        // most four bytes.
        for (std::size_t k = size; k-- > 0;) {
            value = (value << 8) | static_cast<unsigned char>(bytes_[offset + k]);
        }
        return value;
    }

    std::string text(std::size_t offset) const {
        const std::size_t end = bytes_.find('\0', offset);
        if (offset >= bytes_.size() || end == std::string::npos) {
            throw std::runtime_error("a section name runs past the image");
        }
        return bytes_.substr(offset, end - offset);
    }

private:
    std::string bytes_;
};

}  // namespace

std::vector<uint32_t> readCodeWords(const std::string& path) {
    const Image image(path);
    const uint32_t table = image.word(sectionTableOffsetField, 4);
    const uint32_t entrySize = image.word(sectionEntrySizeField, 2);
    const uint32_t count = image.word(sectionCountField, 2);
    // Computed as std::size_t so that, where that type has 64 bits, a large index or offset does
    // not wrap at 32 bits before the bounds check.
    const auto header = [&](uint32_t index) { return std::size_t{table} + std::size_t{index} * entrySize; };
    const uint32_t names = image.word(header(image.word(sectionNamesIndexField, 2)) + sectionOffsetField, 4);
    for (uint32_t index = 0; index < count; ++index) {
        if (image.text(std::size_t{names} + image.word(header(index) + sectionNameField, 4)) != ".text") {
            continue;
        }
        const uint32_t offset = image.word(header(index) + sectionOffsetField, 4);
        const uint32_t size = image.word(header(index) + sectionSizeField, 4);
        std::vector<uint32_t> words;
        // Only whole words are taken: a section of 10 bytes gives two words.
        for (uint32_t at = 0; at + 4 <= size; at += 4) {
            words.push_back(image.word(std::size_t{offset} + at, 4));
        }
        return words;
    }
    throw std::runtime_error("the image has no .text section: " + path);
}

}  // namespace kelvor::testing
