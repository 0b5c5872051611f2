#pragma once

#include "awg/EvalResults.hpp"
#include "awg/SampleWord.hpp"
#include "awg/Value.hpp"
#include "awg/WaveformGeneratorException.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace kelvor {

class Wavetable;
struct Waveform;

// Evaluates the waveform functions of the sequencer language at compile time ("sine", "gauss", "add",
// "cut" ...): finds an equal earlier call in the wave table or runs the function, names the new waveform
// after the function and stores it. One object per call; the class-wide table pointer and warnings are
// guarded by compileMutex().
class WaveformGenerator {
public:
    struct Signal {
        int channels = 1;
        std::vector<uint16_t> samples;
    };
    // One channel of words from constant arguments.
    using SampleFunction = std::function<std::vector<uint16_t>(std::vector<Value>)>;
    // Words of any channel count made from waveforms of the table.
    using SignalFunction = std::function<Signal(std::vector<Value>, std::shared_ptr<Wavetable>)>;

    explicit WaveformGenerator(std::shared_ptr<Wavetable> table);

    // A WAVE result naming the generated or reused waveform. Throws the generator exceptions (181 for an
    // unknown name); nothing is stored then.
    EvalResultsPtr call(const std::string& name, const std::vector<Value>& arguments);
    // The warnings of the last call; the stream is emptied.
    static std::string getWarnings();

    // Argument readers: `text` is the argument's text ("1 (length)"), `number` its 1-based position.
    static double argToDouble(const Value& value, const std::string& text, const std::string& function);
    static unsigned int argToUnsigned(const Value& value, const std::string& text, int number,
                                      const std::string& function);
    static int argToInt(const Value& value, const std::string& text, int number, const std::string& function);
    // The loaded waveform the string names (50, 56).
    static std::shared_ptr<Waveform> argToWaveform(const Value& value, const std::string& text, int number,
                                                   const std::string& function);
    // A sample count that the waveform and the compile can still hold (62 beyond WaveLimits).
    static uint32_t argToLength(const Value& value, const std::string& text, int number,
                                const std::string& function);
    // Refuses a result of more words than WaveLimits allows (62 for the function's result).
    static void checkResultSize(uint64_t words, const std::string& function);

    // The function name followed by the first number that names no waveform yet.
    static std::string uniqueName(const std::string& function);
    // Frames in reverse order; an incomplete leading frame is dropped.
    static std::vector<uint16_t> reverseFrames(const std::vector<uint16_t>& words, int channels);
    // The length - 1 words on the straight line between two words (method "linear" only, else 55).
    static std::vector<uint16_t> interpolate(const std::string& method, unsigned int length, uint16_t from,
                                             uint16_t to);
    // Rise from 0 to amp, fall to -amp, rise back to 0 in each period; rise 1.0 is the sawtooth.
    static std::vector<uint16_t> triangleWave(uint32_t n, double amplitude, double periods, double rise,
                                              double phase);

    static std::shared_ptr<Wavetable> wavetable;
    static std::ostringstream warnings;

private:
    const std::map<std::string, SampleFunction>& sampleFunctions_;
    const std::map<std::string, SignalFunction>& signalFunctions_;
};

// The registered functions: shapes, windows, pulses and noise; the composition functions.
const std::map<std::string, WaveformGenerator::SampleFunction>& shapeFunctions();
const std::map<std::string, WaveformGenerator::SampleFunction>& compositionSampleFunctions();
const std::map<std::string, WaveformGenerator::SignalFunction>& compositionSignalFunctions();

}  // namespace kelvor
