#pragma once

#include "awg/ComponentException.hpp"
#include "awg/Value.hpp"

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace kelvor {

class CsvParser;

// One waveform of a compile: from a wave file, generated, cut, merged, or the placeholder of a declared
// wave variable. Samples are 16-bit words, channels interleaved.
struct Waveform {
    enum Type : int32_t { eFILE = 0, eRAW = 1, eGENERATED = 2 };

    std::string name;
    std::string fileName;
    // Free text for the description: the source-like text of the call that made it.
    std::string function;
    int32_t type = eGENERATED;
    // The program plays it; only goes from false to true.
    bool used = false;
    bool initialized = true;
    uint32_t address = 0;
    uint32_t byteLength = 0;
    std::vector<uint16_t> samples;
    std::string generator;
    // -1 not counted yet (file waveforms), 0 placeholders.
    int16_t channels = 0;
    std::shared_ptr<Waveform> parent;
    uint32_t parentOffset = 0;
    // Written by the ELF writer.
    uint16_t sectionIndex = 0;
    uint32_t segmentIndex = 0;
    std::vector<Value> arguments;
};

class WavetableException : public ComponentException {
public:
    explicit WavetableException(std::string message = {}) : ComponentException(std::move(message), "Wavetable Exception") {}
};

// The waveforms one compile knows about, in creation order. Lookups by name and by generating call are
// hashed; the first record of a name or call wins. File waveforms are read on first use. Belongs to one
// compile on one thread.
class Wavetable {
public:
    using Waveform = kelvor::Waveform;

    std::shared_ptr<Waveform> addWaveform(const std::string& name, int16_t channels, const std::string& fileName,
                                          int32_t type);
    // A ".csv" or ".txt" file: channels and words are read on first use.
    std::shared_ptr<Waveform> addFileWaveform(const std::string& name, const std::string& path, int32_t type);
    std::shared_ptr<Waveform> addRawWaveform(const std::string& name, int16_t channels,
                                             const std::string& fileName, uint32_t byteCount,
                                             std::vector<uint16_t> words);
    std::shared_ptr<Waveform> addGeneratedWaveform(const std::string& name, int16_t channels,
                                                   std::vector<uint16_t> words, const std::string& generator,
                                                   std::vector<Value> arguments);
    std::shared_ptr<Waveform> findGeneratedWaveform(const std::string& generator,
                                                    const std::vector<Value>& arguments) const;
    // A placeholder under the name with "_" put in front until it is free; not initialized.
    std::shared_ptr<Waveform> newWaveform(const std::string& name);
    std::shared_ptr<Waveform> getWaveform(const std::string& name) const;
    // Throws std::out_of_range "invalid vector<T> subscript" past the end.
    std::shared_ptr<Waveform> getWaveformAt(int32_t position) const;
    bool hasWaveform(const std::string& name) const;
    int32_t size() const { return static_cast<int32_t>(waveforms_.size()); }

    void setParser(std::shared_ptr<CsvParser> parser);
    void setMemoryBase(uint32_t base) { memoryBase_ = base; }
    uint32_t getMemoryBase() const { return memoryBase_; }

    // 210 when missing, 211 when not initialized; a file waveform's channels are counted first (CSV
    // errors pass through).
    int32_t getChannels(const std::string& name);
    // Samples per channel; 0 for a waveform without a channel count.
    uint32_t getWaveformLength(const std::string& name) const;
    // Reads a file waveform's words (207 and the last word dropped when their number is odd); returns the
    // number of words. 210 when missing; CSV errors of the words become WavetableException.
    uint32_t loadWaveform(const std::string& name);
    uint32_t loadWaveform(Waveform& waveform);
    // The name of a waveform holding `length` samples per channel from `start`; the caller checks the
    // range. A record is reused only when it was cut from the same source at the same place.
    std::string sliceWaveform(const std::string& source, uint32_t start, uint32_t length);
    // The name of the two-channel waveform of a on channel 1 and b on channel 2 (208, 209, 210, 211).
    std::string mergeWaveforms(const std::string& a, const std::string& b);
    // A waveform of its own for `owner` to write samples into: a generated waveform that equal calls
    // share is copied under the owner's name (made unique) and no longer found by those calls; any other
    // waveform is returned as it is.
    std::shared_ptr<Waveform> writableWaveform(const std::shared_ptr<Waveform>& waveform, const std::string& owner);
    // Sample words held by all waveforms together, against WaveLimits::maxCompileWords.
    uint64_t storedWords() const { return storedWords_; }
    // The buffered warning lines; the buffer is emptied.
    std::string getWarnings();

    // Places every used waveform behind a head of 32 bytes per placed waveform plus 96, and advances the
    // memory base past the data.
    void layoutMemory();
    // The description of the used waveforms with data.
    std::string toJson() const;

private:
    const Waveform& initializedWaveform(const std::string& name) const;
    std::string uniqueName(std::string name) const;
    // The composed name of a slice or merge: reused when an equal operation made it, else made unique.
    std::string derivedName(std::string name, const std::string& operation, const std::vector<Value>& sources,
                            bool& reuse) const;
    CsvParser& parser();
    void countWords(std::size_t words);
    static std::size_t callHash(const std::string& generator, const std::vector<Value>& arguments);

    uint32_t memoryBase_ = 0;
    std::vector<std::shared_ptr<Waveform>> waveforms_;
    // Position of the first waveform of each name.
    std::unordered_map<std::string, std::size_t> byName_;
    // Positions of generated waveforms by the hash of their generator and arguments, in creation order.
    std::unordered_multimap<std::size_t, std::size_t> byCall_;
    uint64_t storedWords_ = 0;
    std::shared_ptr<CsvParser> parser_;
    std::ostringstream warnings_;
};

}  // namespace kelvor
