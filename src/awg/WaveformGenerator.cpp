/*
 * Turns a call of a waveform function into a wave table record. The name is looked up in two maps:
 * one holds functions that return the words of a single channel, the other functions that also
 * receive the table and set their own channel count. The argument readers, which those functions
 * share, turn a Value into a number, a length or a loaded waveform and raise numbered errors when
 * they cannot. The table pointer belongs to the class, so an object has to be constructed before
 * any static method that consults the table, and constructing another one redirects them all.
 */
#include "awg/WaveformGenerator.hpp"

#include "awg/ErrorMessages.hpp"
#include "awg/VarType.hpp"
#include "awg/WaveLimits.hpp"
#include "awg/Wavetable.hpp"

#include <boost/numeric/conversion/cast.hpp>

namespace kelvor {

std::shared_ptr<Wavetable> WaveformGenerator::wavetable;
std::ostringstream WaveformGenerator::warnings;

namespace {

const std::map<std::string, WaveformGenerator::SampleFunction>& allSampleFunctions() {
    static const auto functions = [] {
        std::map<std::string, WaveformGenerator::SampleFunction> all = shapeFunctions();
        // insert leaves an existing key alone, so a shape function wins over a composition
        // function of the same name.
        all.insert(compositionSampleFunctions().begin(), compositionSampleFunctions().end());
        return all;
    }();
    return functions;
}

}  // namespace

WaveformGenerator::WaveformGenerator(std::shared_ptr<Wavetable> table)
    : sampleFunctions_(allSampleFunctions()), signalFunctions_(compositionSignalFunctions()) {
    wavetable = std::move(table);
}

EvalResultsPtr WaveformGenerator::call(const std::string& name, const std::vector<Value>& arguments) {
    // Cleared on entry too, so that messages left behind by a call that threw are not reported
    // with this one.
    warnings.str({});
    const auto sample = sampleFunctions_.find(name);
    const auto signal = signalFunctions_.find(name);
    if (sample == sampleFunctions_.end() && signal == signalFunctions_.end()) {
        throw WaveformGeneratorValueException(formatMessage(181, name), 0);
    }
    // A hit skips the function altogether, so warnings written when the wave was first made are
    // not written again.
    std::shared_ptr<Waveform> waveform = wavetable->findGeneratedWaveform(name, arguments);
    if (!waveform) {
        const std::string waveName = uniqueName(name);
        Signal result;
        if (sample != sampleFunctions_.end()) {
            result.samples = sample->second(arguments);
        } else {
            result = signal->second(arguments, wavetable);
        }
        // Has to come before the wave is stored, because addGeneratedWaveform counts the words
        // without testing a limit. The length check on the arguments is not enough: chirp, for
        // one, pads its result.
        checkResultSize(result.samples.size(), name);
        waveform = wavetable->addGeneratedWaveform(waveName, static_cast<int16_t>(result.channels),
                                                   std::move(result.samples), name, arguments);
    }
    EvalResultsPtr evaluated = makeEvalResults();
    evaluated->setValue(WAVE, Value(waveform->name));
    evaluated->waveform = waveform;
    return evaluated;
}

std::string WaveformGenerator::getWarnings() {
    std::string text = warnings.str();
    warnings.str({});
    return text;
}

double WaveformGenerator::argToDouble(const Value& value, const std::string& text, const std::string& function) {
    if (value.type() == Value::TEXT) {
        throw WaveformGeneratorException(formatMessage(49, text, function));
    }
    return value.toDouble();
}

unsigned int WaveformGenerator::argToUnsigned(const Value& value, const std::string& text, int number,
                                              const std::string& function) {
    if (value.type() == Value::TEXT) {
        throw WaveformGeneratorException(formatMessage(49, text, function));
    }
    // negative_overflow derives from bad_numeric_cast, so its handler must stand first; the other
    // way round a negative overflow would be reported as 62 instead of 61.
    try {
        return value.toUnsigned();
    } catch (const boost::numeric::negative_overflow&) {
        throw WaveformGeneratorValueException(formatMessage(61, text, function), number);
    } catch (const boost::numeric::bad_numeric_cast&) {
        throw WaveformGeneratorValueException(formatMessage(62, text, function), number);
    }
}

int WaveformGenerator::argToInt(const Value& value, const std::string& text, int number,
                                const std::string& function) {
    if (value.type() == Value::TEXT) {
        throw WaveformGeneratorException(formatMessage(49, text, function));
    }
    try {
        return value.toInt();
    } catch (const boost::numeric::negative_overflow&) {
        // Negative numbers are legal here, so this code means "below the smallest int" and differs
        // from the 61 of argToUnsigned.
        throw WaveformGeneratorValueException(formatMessage(63, text, function), number);
    } catch (const boost::numeric::bad_numeric_cast&) {
        throw WaveformGeneratorValueException(formatMessage(62, text, function), number);
    }
}

std::shared_ptr<Waveform> WaveformGenerator::argToWaveform(const Value& value, const std::string& text, int number,
                                                           const std::string& function) {
    if (value.type() != Value::TEXT) {
        throw WaveformGeneratorException(formatMessage(50, text, function));
    }
    const std::string name = value.toString();
    const auto waveform = wavetable->getWaveform(name);
    if (!waveform) {
        throw WaveformGeneratorValueException(formatMessage(56, function, name), number);
    }
    // Fills the samples, channel count and byte length before the caller reads them; a file wave
    // may not have been parsed until now.
    wavetable->loadWaveform(*waveform);
    return waveform;
}

uint32_t WaveformGenerator::argToLength(const Value& value, const std::string& text, int number,
                                        const std::string& function) {
    const uint32_t length = argToUnsigned(value, text, number, function);
    // Tested before any words are allocated, counting one word per sample, first against the limit
    // of a single wave and then against what the whole compile has stored so far.
    if (length > WaveLimits::maxWaveformWords || wavetable->storedWords() + length > WaveLimits::maxCompileWords) {
        throw WaveformGeneratorValueException(formatMessage(62, text, function), number);
    }
    return length;
}

void WaveformGenerator::checkResultSize(uint64_t words, const std::string& function) {
    if (words > WaveLimits::maxWaveformWords || wavetable->storedWords() + words > WaveLimits::maxCompileWords) {
        throw WaveformGeneratorException(formatMessage(62, "result", function));
    }
}

std::string WaveformGenerator::uniqueName(const std::string& function) {
    // Counting restarts at 1 on each call, so with sine1 and sine2 taken the result is sine3.
    // Names given to other kinds of waves are skipped as well.
    for (uint64_t n = 1;; ++n) {
        std::string candidate = function + std::to_string(n);
        if (!wavetable->hasWaveform(candidate)) {
            return candidate;
        }
    }
}

std::vector<uint16_t> WaveformGenerator::reverseFrames(const std::vector<uint16_t>& words, int channels) {
    // A count of 0 or -1 is treated as one channel; a step of zero would keep the loop below from
    // ending.
    const auto c = static_cast<std::size_t>(std::max(channels, 1));
    std::vector<uint16_t> reversed;
    reversed.reserve(words.size());
    // Copies whole frames from the back, keeping the channel order inside each. With two channels,
    // a b c d e gives d e b c, and a is dropped because end has fallen to 1. Testing end >= c also
    // keeps the unsigned subtraction from wrapping.
    for (std::size_t end = words.size(); end >= c; end -= c) {
        reversed.insert(reversed.end(), words.begin() + static_cast<std::ptrdiff_t>(end - c),
                        words.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return reversed;
}

std::vector<uint16_t> WaveformGenerator::interpolate(const std::string& method, unsigned int length, uint16_t from,
                                                     uint16_t to) {
    if (method != "linear") {
        throw WaveformGeneratorException(formatMessage(55));
    }
    const double a = sampleToDouble(from);
    const double b = sampleToDouble(to);
    // Every word in between carries the markers set at either end.
    const auto markers = static_cast<unsigned int>(sampleMarkers(from) | sampleMarkers(to));
    std::vector<uint16_t> words;
    // Both end points are left out: from 0 to 1 with length 4 gives 0.25, 0.5 and 0.75. Lengths 0
    // and 1 give nothing, so the division by zero is not reached.
    for (unsigned int i = 1; i < length; ++i) {
        words.push_back(makeSample(a + i * (b - a) / length, markers));
    }
    return words;
}

}  // namespace kelvor
