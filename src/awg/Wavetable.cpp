/*
 * Keeps the waveforms of a compile in one list in order of creation, with two indexes into its
 * positions: one by name, one by the hash of the generating call. Waves enter as file references,
 * raw words or generated words, or are derived by slicing, merging and copying; a file wave has no
 * samples until loadWaveform parses it. Samples that are stored are added to storedWords_, which
 * is compared with the compile limit. Once waves are marked as used, layoutMemory gives them
 * addresses and toJson describes them. Both indexes hold positions, so records must not be removed
 * or reordered.
 */
#include "awg/Wavetable.hpp"

#include "awg/CsvParser.hpp"
#include "awg/ErrorMessages.hpp"
#include "awg/HexWords.hpp"
#include "awg/WaveLimits.hpp"
#include "base/JsonParser.hpp"

#include <boost/property_tree/ptree.hpp>
#include <boost/uuid/detail/sha1.hpp>

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace kelvor {
namespace {

constexpr uint32_t waveAlignment = 32;
constexpr uint32_t headBytesPerWaveform = 32;
constexpr uint32_t headExtraBytes = 84;
// Generators of the table's own derived records; no waveform function bears these names.
constexpr const char* sliceOperation = "(slice)";
constexpr const char* mergeOperation = "(merge)";

// Mixing in the shifted seed makes the result depend on order, so swapped arguments generally give
// another hash.
std::size_t hashCombine(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// Consistent with Value equality: equal values of one type hash alike (0.0 and -0.0 included).
std::size_t valueHash(const Value& value) {
    // The type starts the hash, so INT 1 and DOUBLE 1.0 are in general different keys.
    std::size_t hash = std::hash<int32_t>()(value.type());
    switch (value.type()) {
        case Value::TEXT:
            return hashCombine(hash, std::hash<std::string>()(value.toString()));
        case Value::INT:
        case Value::UNSIGNED:
        case Value::BOOLEAN:
        case Value::DOUBLE: {
            const double number = value.toDouble();
            return hashCombine(hash, std::hash<double>()(number == 0 ? 0.0 : number));
        }
        default:
            return hash;
    }
}

// Rounds up to the next multiple: 33 bytes become 64, while 0 and 32 stay as they are.
uint32_t roundUpToAlignment(uint32_t bytes) {
    return (bytes + waveAlignment - 1) / waveAlignment * waveAlignment;
}

// SHA-1 of the first half of the little-endian bytes of the words' first half: N / 2 bytes of 2N.
std::string waveformHash(const std::vector<uint16_t>& samples) {
    std::vector<unsigned char> bytes;
    bytes.reserve(samples.size() * 2);
    for (const uint16_t word : samples) {
        bytes.push_back(static_cast<unsigned char>(word & 0xFF));
        bytes.push_back(static_cast<unsigned char>(word >> 8));
    }
    boost::uuids::detail::sha1 sha;
    // The sample count halved is passed as a byte count: 8 samples make 16 bytes, of which the
    // first 4, two samples, are hashed. Waves of equal length that differ only further on share a
    // hash.
    sha.process_bytes(bytes.data(), samples.size() / 2);
    boost::uuids::detail::sha1::digest_type digest;
    sha.get_digest(digest);
    const uint32_t words[] = {digest[0], digest[1], digest[2], digest[3], digest[4]};
    return hexWords(words, 5);
}

}  // namespace

std::shared_ptr<Waveform> Wavetable::addWaveform(const std::string& name, int16_t channels,
                                                 const std::string& fileName, int32_t type) {
    auto waveform = std::make_shared<Waveform>();
    waveform->name = name;
    waveform->channels = channels;
    waveform->fileName = fileName;
    waveform->type = type;
    // Must precede push_back, as the old size is the new record's position. emplace does not
    // replace an entry: if the name is taken, it still leads to the earlier record and the new one
    // is reachable only by position or pointer.
    byName_.emplace(name, waveforms_.size());
    waveforms_.push_back(waveform);
    return waveform;
}

std::shared_ptr<Waveform> Wavetable::addFileWaveform(const std::string& name, const std::string& path,
                                                     int32_t type) {
    // The channel count -1 means "not read yet"; getChannels and loadWaveform replace it with the
    // count from the file.
    return addWaveform(name, -1, path, type);
}

void Wavetable::setParser(std::shared_ptr<CsvParser> parser) {
    parser_ = std::move(parser);
}

CsvParser& Wavetable::parser() {
    // A default parser is made on first need, so a table without setParser works too.
    if (!parser_) {
        parser_ = std::make_shared<CsvParser>();
    }
    return *parser_;
}

void Wavetable::countWords(std::size_t words) {
    storedWords_ += words;
}

// Only narrows the search; findGeneratedWaveform still compares generator and arguments, so a
// collision does no harm.
std::size_t Wavetable::callHash(const std::string& generator, const std::vector<Value>& arguments) {
    std::size_t hash = hashCombine(std::hash<std::string>()(generator), arguments.size());
    for (const Value& argument : arguments) {
        hash = hashCombine(hash, valueHash(argument));
    }
    return hash;
}

std::shared_ptr<Waveform> Wavetable::addRawWaveform(const std::string& name, int16_t channels,
                                                    const std::string& fileName, uint32_t byteCount,
                                                    std::vector<uint16_t> words) {
    auto waveform = addWaveform(name, channels, fileName, Waveform::eRAW);
    waveform->byteLength = byteCount;
    waveform->address = memoryBase_;
    // Drops words beyond the stated byte count but never pads: a count of 10 keeps 5 of 8 words,
    // and 3 words stay 3.
    words.resize(std::min<std::size_t>(words.size(), byteCount / 2));
    countWords(words.size());
    waveform->samples = std::move(words);
    return waveform;
}

std::shared_ptr<Waveform> Wavetable::addGeneratedWaveform(const std::string& name, int16_t channels,
                                                          std::vector<uint16_t> words,
                                                          const std::string& generator,
                                                          std::vector<Value> arguments) {
    auto waveform = addWaveform(name, channels, {}, Waveform::eGENERATED);
    // The sizes are read here, before the words are moved into the record.
    waveform->byteLength = static_cast<uint32_t>(2 * words.size());
    countWords(words.size());
    waveform->samples = std::move(words);
    waveform->generator = generator;
    // addWaveform has just appended the record, so it is the last position. The hash must be taken
    // before the arguments are moved away on the next line.
    byCall_.emplace(callHash(generator, arguments), waveforms_.size() - 1);
    waveform->arguments = std::move(arguments);
    return waveform;
}

// Several records can share a hash, and the lowest matching position wins, so the answer does not
// depend on the order inside the index. Slices and merges are not entered in byCall_ and are found
// through their names in derivedName instead.
std::shared_ptr<Waveform> Wavetable::findGeneratedWaveform(const std::string& generator,
                                                           const std::vector<Value>& arguments) const {
    // The list size stands for "nothing found", since no valid position reaches it.
    std::size_t first = waveforms_.size();
    const auto [begin, end] = byCall_.equal_range(callHash(generator, arguments));
    for (auto candidate = begin; candidate != end; ++candidate) {
        const Waveform& waveform = *waveforms_[candidate->second];
        if (candidate->second < first && waveform.type == Waveform::eGENERATED && waveform.generator == generator &&
            waveform.arguments == arguments) {
            first = candidate->second;
        }
    }
    return first < waveforms_.size() ? waveforms_[first] : nullptr;
}

std::string Wavetable::uniqueName(std::string name) const {
    // Puts underscores in front until the name is free: with wave and _wave taken, the result is
    // __wave.
    while (hasWaveform(name)) {
        name.insert(name.begin(), '_');
    }
    return name;
}

std::shared_ptr<Waveform> Wavetable::newWaveform(const std::string& name) {
    auto waveform = addWaveform(uniqueName(name), 0, {}, Waveform::eGENERATED);
    // Until the flag is set, initializedWaveform refuses the record with 211, so its length and
    // channels cannot be asked for and it cannot be merged.
    waveform->initialized = false;
    return waveform;
}

std::shared_ptr<Waveform> Wavetable::getWaveform(const std::string& name) const {
    const auto found = byName_.find(name);
    return found == byName_.end() ? nullptr : waveforms_[found->second];
}

std::shared_ptr<Waveform> Wavetable::getWaveformAt(int32_t position) const {
    // The sign is tested first, because a negative position cast to size_t would become a huge
    // one.
    if (position < 0 || static_cast<std::size_t>(position) >= waveforms_.size()) {
        throw std::out_of_range("invalid vector<T> subscript");
    }
    return waveforms_[static_cast<std::size_t>(position)];
}

bool Wavetable::hasWaveform(const std::string& name) const {
    return getWaveform(name) != nullptr;
}

// Tells an unknown name (210) from a wave that is declared but has no content yet (211).
const Waveform& Wavetable::initializedWaveform(const std::string& name) const {
    const auto waveform = getWaveform(name);
    if (!waveform) {
        throw WavetableException(formatMessage(210, name));
    }
    if (!waveform->initialized) {
        throw WavetableException(formatMessage(211));
    }
    return *waveform;
}

int32_t Wavetable::getChannels(const std::string& name) {
    // Called for its checks alone; the lookup that follows fetches the same record in writable
    // form.
    initializedWaveform(name);
    Waveform& waveform = *getWaveform(name);
    if (waveform.type == Waveform::eFILE && waveform.channels == -1) {
        // Asks the parser for the count only and leaves the samples unloaded. The cap keeps the
        // narrowing to 16 bits from wrapping.
        waveform.channels = static_cast<int16_t>(std::min<int32_t>(parser().getChannels(waveform.fileName), INT16_MAX));
    }
    return waveform.channels;
}

uint32_t Wavetable::loadWaveform(const std::string& name) {
    const auto waveform = getWaveform(name);
    if (!waveform) {
        throw WavetableException(formatMessage(210, name));
    }
    return loadWaveform(*waveform);
}

uint32_t Wavetable::loadWaveform(Waveform& waveform) {
    if (waveform.type == Waveform::eFILE && waveform.channels == -1) {
        waveform.channels =
            static_cast<int16_t>(std::min<int32_t>(parser().getChannels(waveform.fileName), INT16_MAX));
    }
    // Empty samples mean "not loaded yet", so a file with content is parsed once and later calls
    // only refresh the byte length.
    if (waveform.type == Waveform::eFILE && waveform.samples.empty()) {
        std::vector<uint16_t> words;
        try {
            words = parser().parse(waveform.fileName);
        } catch (const CsvException& e) {
            throw WavetableException(e.what());
        }
        parser().saveIndex();
        // Tested after parsing, when the size is known, but before the words are stored or
        // counted.
        if (storedWords_ + words.size() > WaveLimits::maxCompileWords) {
            throw WavetableException(formatMessage(62, "size", waveform.fileName));
        }
        // An odd word count loses its last word with warning 207: 7 words become 6.
        if (words.size() % 2 != 0) {
            warnings_ << formatMessage(207, waveform.name) << "\n";
            words.pop_back();
        }
        countWords(words.size());
        waveform.samples = std::move(words);
    }
    // Done for each type, so a wave whose samples were changed elsewhere gets a matching byte
    // length here.
    waveform.byteLength = static_cast<uint32_t>(2 * waveform.samples.size());
    return static_cast<uint32_t>(waveform.samples.size());
}

std::shared_ptr<Waveform> Wavetable::writableWaveform(const std::shared_ptr<Waveform>& waveform,
                                                      const std::string& owner) {
    // A wave with a generator may be handed out again for an equal call, so writing into it would
    // change the result of that call too. Other waves are returned themselves, not copied.
    if (waveform->type != Waveform::eGENERATED || waveform->generator.empty()) {
        return waveform;
    }
    if (storedWords_ + waveform->samples.size() > WaveLimits::maxCompileWords) {
        throw WavetableException(formatMessage(62, "size", owner));
    }
    // The copy gets neither generator nor parent: equal calls do not find it, later writes go to
    // it directly, and it is laid out in memory of its own.
    auto copy = addWaveform(uniqueName(owner), waveform->channels, waveform->fileName, Waveform::eGENERATED);
    copy->samples = waveform->samples;
    copy->byteLength = waveform->byteLength;
    copy->function = waveform->function;
    countWords(copy->samples.size());
    return copy;
}

// Finds the name for a derived wave and tells through reuse whether the record already exists. If
// w_0_8 belongs to a file, the search goes on with _w_0_8, and a later equal request follows the
// same path to the same record.
std::string Wavetable::derivedName(std::string name, const std::string& operation,
                                   const std::vector<Value>& sources, bool& reuse) const {
    reuse = false;
    while (const auto existing = getWaveform(name)) {
        // Only the same operation on the same sources made an equal waveform; any other record of the
        // name (a file, a generated wave, another cut) is not reused.
        if (existing->type == Waveform::eGENERATED && existing->generator == operation &&
            existing->arguments == sources) {
            reuse = true;
            return name;
        }
        name.insert(name.begin(), '_');
    }
    return name;
}

std::string Wavetable::sliceWaveform(const std::string& sourceName, uint32_t start, uint32_t length) {
    const auto source = getWaveform(sourceName);
    if (!source) {
        throw WavetableException(formatMessage(210, sourceName));
    }
    const std::vector<Value> sources{Value(sourceName), Value(start), Value(length)};
    bool reuse = false;
    const std::string name = derivedName(sourceName + "_" + std::to_string(start) + "_" + std::to_string(length),
                                         sliceOperation, sources, reuse);
    if (reuse) {
        return name;
    }
    // Needed before the arithmetic below, which uses the channel count and the number of samples.
    loadWaveform(*source);
    const auto channels = static_cast<uint64_t>(std::max<int16_t>(source->channels, 1));
    // Start and length count frames, so both are multiplied by the channels, in 64 bits to avoid
    // overflow, and clamped to the source. With two channels and 20 words, start 8 and length 4
    // select words 16 to 20 instead of 24; a start beyond the end gives an empty slice.
    const uint64_t first = std::min<uint64_t>(start * channels, source->samples.size());
    const uint64_t last = std::min<uint64_t>((static_cast<uint64_t>(start) + length) * channels, source->samples.size());
    auto slice = addWaveform(name, source->channels, source->fileName, Waveform::eGENERATED);
    slice->parent = source;
    // In bytes, two per word: first = 16 gives 32. layoutMemory adds it to the parent's address,
    // so a slice of a used parent needs no memory of its own although it holds a copy of the
    // samples.
    slice->parentOffset = static_cast<uint32_t>(first * 2);
    slice->samples.assign(source->samples.begin() + static_cast<std::ptrdiff_t>(first),
                          source->samples.begin() + static_cast<std::ptrdiff_t>(std::max(first, last)));
    countWords(slice->samples.size());
    slice->generator = sliceOperation;
    slice->arguments = sources;
    slice->used = true;
    slice->byteLength = static_cast<uint32_t>(2 * slice->samples.size());
    return name;
}

std::string Wavetable::mergeWaveforms(const std::string& nameA, const std::string& nameB) {
    const auto a = getWaveform(nameA);
    if (!a) {
        throw WavetableException(formatMessage(210, nameA));
    }
    if (!a->initialized) {
        throw WavetableException(formatMessage(211));
    }
    const auto b = getWaveform(nameB);
    if (!b) {
        throw WavetableException(formatMessage(210, nameB));
    }
    if (!b->initialized) {
        throw WavetableException(formatMessage(211));
    }
    if (getChannels(nameA) != 1 || getChannels(nameB) != 1) {
        throw WavetableException(formatMessage(208));
    }
    const std::vector<Value> sources{Value(nameA), Value(nameB)};
    bool reuse = false;
    const std::string name = derivedName(nameA + "_" + nameB, mergeOperation, sources, reuse);
    // Returning here also skips the length warnings, which were given when the merge was first
    // made.
    if (reuse) {
        return name;
    }
    loadWaveform(*a);
    loadWaveform(*b);
    const std::size_t words = std::max(a->samples.size(), b->samples.size());
    // Both inputs are padded to the longer one, so the result has twice its words. Failing here
    // leaves no merged record in the table.
    if (storedWords_ + 2 * words > WaveLimits::maxCompileWords || 2 * words > WaveLimits::maxWaveformWords) {
        throw WavetableException(formatMessage(62, "size", name));
    }
    const std::string fileName =
        a->fileName.empty() && b->fileName.empty() ? std::string() : a->fileName + ";" + b->fileName;
    auto merged = addWaveform(name, 2, fileName, Waveform::eGENERATED);
    merged->samples.reserve(2 * words);
    // Interleaves the channels and fills the shorter one with zero words: 1 2 3 merged with 9
    // gives 1 9 2 0 3 0.
    for (std::size_t i = 0; i < words; ++i) {
        merged->samples.push_back(i < a->samples.size() ? a->samples[i] : 0);
        merged->samples.push_back(i < b->samples.size() ? b->samples[i] : 0);
    }
    countWords(merged->samples.size());
    // The shorter wave is named first in the message.
    if (a->samples.size() < words) {
        warnings_ << formatMessage(209, nameA, nameB) << "\n";
    }
    if (b->samples.size() < words) {
        warnings_ << formatMessage(209, nameB, nameA) << "\n";
    }
    merged->generator = mergeOperation;
    merged->arguments = sources;
    merged->used = true;
    merged->byteLength = static_cast<uint32_t>(2 * merged->samples.size());
    return name;
}

// Samples per channel: 80 bytes in two channels are 80 / (2 * 2) = 20. For a file wave the byte
// length is set by loadWaveform, so load it first.
uint32_t Wavetable::getWaveformLength(const std::string& name) const {
    const Waveform& waveform = initializedWaveform(name);
    // A waveform whose channels are not counted has no length; nothing divides by zero.
    return waveform.channels > 0 ? waveform.byteLength / (2u * static_cast<uint32_t>(waveform.channels)) : 0;
}

std::string Wavetable::getWarnings() {
    std::string text = warnings_.str();
    warnings_.str({});
    return text;
}

// Works in two passes, because the size of the head in front of the data is known only when the
// used waves have been counted. The first pass places data as if there were no head, the second
// shifts the addresses by its size.
void Wavetable::layoutMemory() {
    uint32_t offset = 0;
    uint32_t placed = 0;
    for (const auto& waveform : waveforms_) {
        if (!waveform->used) {
            continue;
        }
        ++placed;
        if (waveform->type == Waveform::eFILE) {
            // loadWaveform converts the parser's exception only around parse; this handler covers
            // one raised while the channels are counted.
            try {
                loadWaveform(*waveform);
            } catch (const CsvException& e) {
                throw WavetableException(e.what());
            }
        }
        // A slice is created after its parent, so list order guarantees that the parent's address
        // has already been set in this pass. If the parent is not used, the slice falls through
        // and is placed with its own samples.
        if (waveform->type == Waveform::eGENERATED && waveform->parent && waveform->parent->used) {
            waveform->address = waveform->parent->address + waveform->parentOffset;
            continue;
        }
        waveform->address = memoryBase_ + offset;
        const uint32_t dataBytes = waveform->type == Waveform::eRAW
                                       ? 2 * waveform->byteLength
                                       : static_cast<uint32_t>(2 * waveform->samples.size());
        offset += roundUpToAlignment(dataBytes);
    }
    // Slices count here as well, although they take no data space. Two waves need 32 * 2 + 84 =
    // 148 bytes, rounded up to 160.
    const uint32_t headBytes = roundUpToAlignment(headBytesPerWaveform * placed + headExtraBytes);
    for (const auto& waveform : waveforms_) {
        waveform->address += headBytes;
    }
    // Moves the base past the head and data, so a further layout starts behind this one.
    memoryBase_ += headBytes + offset;
}

std::string Wavetable::toJson() const {
    namespace pt = boost::property_tree;
    pt::ptree list;
    for (const auto& waveform : waveforms_) {
        // Used waves without data are left out here, although layoutMemory counted them for the
        // head.
        if (!waveform->used || waveform->byteLength == 0) {
            continue;
        }
        pt::ptree entry;
        entry.put("name", waveform->name);
        entry.put("filename", waveform->fileName);
        entry.put("function", waveform->function);
        entry.put("channels", std::to_string(waveform->channels));
        const uint32_t perChannel =
            waveform->channels > 0 ? waveform->byteLength / (2u * static_cast<uint32_t>(waveform->channels)) : 0;
        entry.put("length", std::to_string(perChannel));
        entry.put("segment", std::to_string(waveform->segmentIndex));
        entry.put("hash", waveformHash(waveform->samples));
        // Children with an empty key are what write_json prints as an array. With no entries the
        // node is empty and is printed as an empty string.
        list.push_back({"", entry});
    }
    pt::ptree root;
    root.add_child("waveforms", list);
    std::ostringstream text;
    pt::write_json(text, root, false);
    return text.str();
}

}  // namespace kelvor
