#include "awg/Wavetable.hpp"

#include "awg/ErrorMessages.hpp"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/uuid/detail/sha1.hpp>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace kelvor {
namespace {

constexpr uint32_t waveAlignment = 32;
constexpr uint32_t headBytesPerWaveform = 32;
constexpr uint32_t headExtraBytes = 84;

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
    sha.process_bytes(bytes.data(), samples.size() / 2);
    boost::uuids::detail::sha1::digest_type digest;
    sha.get_digest(digest);
    std::string text;
    for (const auto word : digest) {
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(word));
        text += hex;
    }
    return text;
}

}  // namespace

std::shared_ptr<Waveform> Wavetable::addWaveform(const std::string& name, int16_t channels,
                                                 const std::string& fileName, int32_t type) {
    auto waveform = std::make_shared<Waveform>();
    waveform->name = name;
    waveform->channels = channels;
    waveform->fileName = fileName;
    waveform->type = type;
    waveforms_.push_back(waveform);
    return waveform;
}

std::shared_ptr<Waveform> Wavetable::addRawWaveform(const std::string& name, int16_t channels,
                                                    const std::string& fileName, uint32_t byteCount,
                                                    std::vector<uint16_t> words) {
    auto waveform = addWaveform(name, channels, fileName, Waveform::eRAW);
    waveform->byteLength = byteCount;
    waveform->address = memoryBase_;
    words.resize(std::min<std::size_t>(words.size(), byteCount / 2));
    waveform->samples = std::move(words);
    return waveform;
}

std::shared_ptr<Waveform> Wavetable::addGeneratedWaveform(const std::string& name, int16_t channels,
                                                          std::vector<uint16_t> words,
                                                          const std::string& generator,
                                                          std::vector<Value> arguments) {
    auto waveform = addWaveform(name, channels, {}, Waveform::eGENERATED);
    waveform->byteLength = static_cast<uint32_t>(2 * words.size());
    waveform->samples = std::move(words);
    waveform->generator = generator;
    waveform->arguments = std::move(arguments);
    return waveform;
}

std::shared_ptr<Waveform> Wavetable::findGeneratedWaveform(const std::string& generator,
                                                           const std::vector<Value>& arguments) const {
    for (const auto& waveform : waveforms_) {
        if (waveform->type == Waveform::eGENERATED && waveform->generator == generator &&
            waveform->arguments == arguments) {
            return waveform;
        }
    }
    return nullptr;
}

std::string Wavetable::uniqueName(std::string name) const {
    while (hasWaveform(name)) {
        name.insert(0, "_");
    }
    return name;
}

std::shared_ptr<Waveform> Wavetable::newWaveform(const std::string& name) {
    auto waveform = addWaveform(uniqueName(name), 0, {}, Waveform::eGENERATED);
    waveform->initialized = false;
    return waveform;
}

std::shared_ptr<Waveform> Wavetable::getWaveform(const std::string& name) const {
    const auto found = std::find_if(waveforms_.begin(), waveforms_.end(),
                                    [&](const auto& waveform) { return waveform->name == name; });
    return found == waveforms_.end() ? nullptr : *found;
}

std::shared_ptr<Waveform> Wavetable::getWaveformAt(int32_t position) const {
    if (position < 0 || static_cast<std::size_t>(position) >= waveforms_.size()) {
        throw std::out_of_range("invalid vector<T> subscript");
    }
    return waveforms_[static_cast<std::size_t>(position)];
}

bool Wavetable::hasWaveform(const std::string& name) const {
    return getWaveform(name) != nullptr;
}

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

int32_t Wavetable::getChannels(const std::string& name) const {
    return initializedWaveform(name).channels;
}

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

void Wavetable::layoutMemory() {
    uint32_t offset = 0;
    uint32_t placed = 0;
    for (const auto& waveform : waveforms_) {
        if (!waveform->used) {
            continue;
        }
        ++placed;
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
    const uint32_t headBytes = roundUpToAlignment(headBytesPerWaveform * placed + headExtraBytes);
    for (const auto& waveform : waveforms_) {
        waveform->address += headBytes;
    }
    memoryBase_ += headBytes + offset;
}

std::string Wavetable::toJson() const {
    namespace pt = boost::property_tree;
    pt::ptree list;
    for (const auto& waveform : waveforms_) {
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
        list.push_back({"", entry});
    }
    pt::ptree root;
    root.add_child("waveforms", list);
    std::ostringstream text;
    pt::write_json(text, root, false);
    return text.str();
}

}  // namespace kelvor
