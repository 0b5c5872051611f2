// The composition functions: waveforms made of waveforms of the table ("add", "join", "cut" ...) and the
// sample functions "mask" and "vect".
#include "awg/ErrorMessages.hpp"
#include "awg/WaveformGenerator.hpp"
#include "awg/Wavetable.hpp"

#include <algorithm>

namespace kelvor {
namespace {

using Words = std::vector<uint16_t>;
using Signal = WaveformGenerator::Signal;
using WaveformPtr = std::shared_ptr<Waveform>;

// The leading waveform arguments, loaded, in order; `stop` is the position of the first other argument.
struct WaveformList {
    // Shared with the table, not copied; a name given twice appears twice.
    std::vector<WaveformPtr> waves;
    // Counted from 0. Each text argument adds one waveform, so this also equals the number of
    // waves.
    std::size_t stop = 0;
    // Length in words over all channels, not in frames.
    std::size_t longest = 0;
};

// Needs at least two arguments of any kind, then takes the leading text arguments as waveform
// names. A name the table does not know ends the scan with message 56 and its position counted
// from 1.
WaveformList scanWaveforms(const std::vector<Value>& arguments, const std::string& function, Wavetable& table) {
    if (arguments.size() < 2) {
        throw WaveformGeneratorException(formatMessage(58, function, 2, arguments.size()));
    }
    WaveformList list;
    for (; list.stop < arguments.size() && arguments[list.stop].type() == Value::TEXT; ++list.stop) {
        const std::string name = arguments[list.stop].toString();
        const WaveformPtr waveform = table.getWaveform(name);
        if (!waveform) {
            throw WaveformGeneratorValueException(formatMessage(56, function, name),
                                                  static_cast<int32_t>(list.stop + 1));
        }
        // Samples are read only after this call, which is why the length is taken below it.
        table.loadWaveform(*waveform);
        list.longest = std::max(list.longest, waveform->samples.size());
        list.waves.push_back(waveform);
    }
    return list;
}

WaveformList scanOnlyWaveforms(const std::vector<Value>& arguments, const std::string& function, Wavetable& table) {
    WaveformList list = scanWaveforms(arguments, function, table);
    // Anything left after the names is not a waveform, and these functions take nothing else.
    if (list.stop != arguments.size()) {
        throw WaveformGeneratorException(formatMessage(46, function));
    }
    return list;
}

// Words are combined index by index, so the inputs must agree on their channels; the result keeps them.
// Waveforms without channels (empty placeholders) take no part in the check.
int commonChannels(const WaveformList& list) {
    // 0 means that no input has set the channel count yet; the first one that has channels does.
    // Counts of 0, 2, 2 give 2, while 2, 1 throws and names the second waveform.
    int channels = 0;
    for (const WaveformPtr& waveform : list.waves) {
        if (waveform->channels <= 0) {
            continue;
        }
        if (channels == 0) {
            channels = waveform->channels;
        } else if (waveform->channels != channels) {
            throw WaveformGeneratorException(formatMessage(213, waveform->name, channels, waveform->channels));
        }
    }
    // If no input has channels the result is treated as single-channel.
    return std::max(channels, 1);
}

// Word i of the result folds word i of every input, in argument order, into a value and markers; a value
// beyond full scale after any step is limited and reported once with message 48.
template <typename Fold>
Signal combineSampleWise(const WaveformList& list, const char* function, double start, unsigned int startMarkers,
                         Fold&& fold) {
    Signal result{commonChannels(list), {}};
    result.samples.reserve(list.longest);
    bool overflow = false;
    for (std::size_t i = 0; i < list.longest; ++i) {
        double value = start;
        unsigned int markers = startMarkers;
        for (const WaveformPtr& waveform : list.waves) {
            fold(value, markers, waveform->samples, i);
            // The running value is not limited between steps, only watched. Inputs of 0.8, 0.5 and
            // -0.6 pass through 1.3 and end near 0.7: the warning is given although the final
            // value is in range.
            overflow = overflow || value > 1.0 || value < -1.0;
        }
        result.samples.push_back(makeSample(value, markers));
    }
    if (overflow) {
        WaveformGenerator::warnings << formatMessage(48, function);
    }
    return result;
}

Signal add(std::vector<Value> arguments, std::shared_ptr<Wavetable> table) {
    // Shorter inputs contribute nothing beyond their end.
    return combineSampleWise(scanOnlyWaveforms(arguments, "add", *table), "add", 0.0, 0,
                             [](double& sum, unsigned int& markers, const Words& words, std::size_t i) {
                                 if (words.size() > i) {
                                     sum += sampleToDouble(words[i]);
                                     // Markers are united bit by bit: 1 and 2 give 3.
                                     markers |= static_cast<unsigned int>(sampleMarkers(words[i]));
                                 }
                             });
}

// The fold starts from value 1.0 and marker 1, the neutral factors, so the first input passes
// through unchanged.
Signal multiply(std::vector<Value> arguments, std::shared_ptr<Wavetable> table) {
    // Beyond the shortest input the product is 0; markers multiply as 2-bit numbers.
    return combineSampleWise(scanOnlyWaveforms(arguments, "multiply", *table), "multiply", 1.0, 1,
                             [](double& product, unsigned int& markers, const Words& words, std::size_t i) {
                                 if (words.size() > i) {
                                     product *= sampleToDouble(words[i]);
                                     markers *= static_cast<unsigned int>(sampleMarkers(words[i]));
                                 } else {
                                     // Zero stays zero under later factors, so the position of the
                                     // short input in the argument list does not matter.
                                     product = 0.0;
                                     markers = 0;
                                 }
                             });
}

// Takes one word from each input in turn, up to the longest, and fills in zero samples without
// markers for inputs that have ended: a0 a1 with b0 gives a0 b0 a1 0.
Signal interleave(std::vector<Value> arguments, std::shared_ptr<Wavetable> table) {
    const WaveformList list = scanOnlyWaveforms(arguments, "interleave", *table);
    // The product is formed in 64 bits and checked before any memory is reserved for it.
    WaveformGenerator::checkResultSize(static_cast<uint64_t>(list.longest) * list.waves.size(), "interleave");
    Signal result{commonChannels(list), {}};
    result.samples.reserve(list.longest * list.waves.size());
    for (std::size_t i = 0; i < list.longest; ++i) {
        for (const WaveformPtr& waveform : list.waves) {
            result.samples.push_back(waveform->samples.size() > i ? waveform->samples[i] : makeSample(0.0, 0));
        }
    }
    return result;
}

// Appends single-channel waveforms one after another. A number after the names sets the length of
// a straight line drawn between neighbours; without it, or with 0, they are simply put end to end.
Signal join(std::vector<Value> arguments, std::shared_ptr<Wavetable> table) {
    const WaveformList list = scanWaveforms(arguments, "join", *table);
    unsigned int interpolation = 0;
    if (list.stop < arguments.size()) {
        // A line needs two waveforms to connect. A single name followed by a number passes the
        // count check in scanWaveforms, so it is caught here.
        if (list.waves.size() < 2) {
            throw WaveformGeneratorException(formatMessage(54));
        }
        // Positions in messages count from 1.
        const int number = static_cast<int>(list.stop + 1);
        interpolation = WaveformGenerator::argToUnsigned(
            arguments[list.stop], (boost::format("%1% (interpol length)") % number).str(), number, "join");
    }
    // Each joint is counted with one word less than the interpolation length: three waveforms of
    // 100 words and a length of 5 give 300 + 4 * 2 = 308. Joints that get no line make this an
    // upper bound.
    uint64_t total = interpolation > 1 ? static_cast<uint64_t>(interpolation - 1) * (list.waves.size() - 1) : 0;
    for (const WaveformPtr& waveform : list.waves) {
        total += waveform->samples.size();
    }
    // Checked before the reserve below, so an oversized length from the program does not turn into
    // a huge allocation.
    WaveformGenerator::checkResultSize(total, "join");
    Signal result;
    result.samples.reserve(static_cast<std::size_t>(total));
    for (std::size_t k = 0; k < list.waves.size(); ++k) {
        const Waveform& waveform = *list.waves[k];
        // Samples are appended without regard to frames, so several channels are refused. A
        // placeholder with 0 channels passes.
        if (waveform.channels > 1) {
            throw WaveformGeneratorException(formatMessage(213, waveform.name, 1, waveform.channels));
        }
        result.samples.insert(result.samples.end(), waveform.samples.begin(), waveform.samples.end());
        // An empty side has no end point to draw the line from or to: nothing is inserted then.
        if (interpolation != 0 && k + 1 < list.waves.size() && !result.samples.empty() &&
            !list.waves[k + 1]->samples.empty()) {
            // The line starts at the last word written so far, which need not belong to this
            // waveform: with an empty one between A and B, a single line still leads from the end
            // of A to the start of B.
            const Words line = WaveformGenerator::interpolate("linear", interpolation, result.samples.back(),
                                                              list.waves[k + 1]->samples.front());
            result.samples.insert(result.samples.end(), line.begin(), line.end());
        }
    }
    return result;
}

void expectCount(const std::vector<Value>& arguments, std::size_t count, const char* function) {
    if (arguments.size() != count) {
        throw WaveformGeneratorException(formatMessage(59, function, count, arguments.size()));
    }
}

// Positions are frames counted from 0, and a start beyond the end gives the range backwards.
Signal cut(std::vector<Value> arguments, std::shared_ptr<Wavetable>) {
    expectCount(arguments, 3, "cut");
    const WaveformPtr waveform = WaveformGenerator::argToWaveform(arguments[0], "1 (wave)", 1, "cut");
    const uint64_t from = WaveformGenerator::argToUnsigned(arguments[1], "2 (from)", 2, "cut");
    const uint64_t to = WaveformGenerator::argToUnsigned(arguments[2], "3 (to)", 3, "cut");
    // Placeholders have 0 channels; at least 1 keeps the products below meaningful.
    const int channels = std::max<int>(waveform->channels, 1);
    const uint64_t words = waveform->samples.size();
    // With 2 channels and 10 words, frame 4 starts at word 8 and is accepted, while frame 5 would
    // start at 10 and is refused. An empty waveform has no valid position at all.
    if (from * channels >= words) {
        throw WaveformGeneratorValueException(formatMessage(52, "2 (from)", "cut"), 2);
    }
    if (to * channels >= words) {
        throw WaveformGeneratorValueException(formatMessage(52, "3 (to)", "cut"), 3);
    }
    Signal result{channels, {}};
    // Equal positions give an empty result, not a single frame.
    if (from == to) {
        return result;
    }
    // Whole frames from `from` through `to`, both included.
    const uint64_t first = std::min(from, to) * channels;
    // One past the last word: with 2 channels, from 3 and to 1 give words 2 up to but not
    // including 8, which are frames 1, 2 and 3. The checks above keep this in range as long as the
    // waveform holds whole frames.
    const uint64_t last = (std::max(from, to) + 1) * channels;
    result.samples.assign(waveform->samples.begin() + static_cast<std::ptrdiff_t>(first),
                          waveform->samples.begin() + static_cast<std::ptrdiff_t>(last));
    if (from > to) {
        // The range was copied in rising order, so it is turned round here. Working by frames
        // keeps the channels of a frame in their order.
        result.samples = WaveformGenerator::reverseFrames(result.samples, channels);
    }
    return result;
}

Signal flip(std::vector<Value> arguments, std::shared_ptr<Wavetable>) {
    expectCount(arguments, 1, "flip");
    const WaveformPtr waveform = WaveformGenerator::argToWaveform(arguments[0], "1 (wave)", 1, "flip");
    // The channel count is passed on so that whole frames change places, not single words.
    return {std::max<int>(waveform->channels, 1), WaveformGenerator::reverseFrames(waveform->samples, waveform->channels)};
}

Signal scale(std::vector<Value> arguments, std::shared_ptr<Wavetable>) {
    expectCount(arguments, 2, "scale");
    const WaveformPtr waveform = WaveformGenerator::argToWaveform(arguments[0], "1 (wave)", 1, "scale");
    const double factor = WaveformGenerator::argToDouble(arguments[1], "2 (factor)", "scale");
    Signal result{std::max<int>(waveform->channels, 1), {}};
    result.samples.reserve(waveform->samples.size());
    bool overflow = false;
    for (const uint16_t word : waveform->samples) {
        const double value = sampleToDouble(word) * factor;
        overflow = overflow || value > 1.0;
        // Only the amplitude is scaled; the markers of each word are carried over.
        result.samples.push_back(makeSample(value, static_cast<unsigned int>(sampleMarkers(word))));
    }
    if (overflow) {
        WaveformGenerator::warnings << formatMessage(48, "scale");
    }
    return result;
}

// Gives a waveform of zero amplitude in which every word carries the same markers.
Words mask(std::vector<Value> arguments) {
    expectCount(arguments, 2, "mask");
    const uint32_t length = WaveformGenerator::argToLength(arguments[0], "1 (length)", 1, "mask");
    const int markers = WaveformGenerator::argToInt(arguments[1], "2 (mask)", 2, "mask");
    return Words(length, makeSample(0.0, static_cast<unsigned int>(markers)));
}

// Each argument becomes one sample without markers. There is no minimum count, so no arguments
// give an empty waveform.
Words vect(std::vector<Value> arguments) {
    Words words;
    words.reserve(arguments.size());
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const double value =
            WaveformGenerator::argToDouble(arguments[i], std::to_string(i + 1) + " (amplitude)", "vect");
        words.push_back(makeSample(value, 0));
    }
    return words;
}

}  // namespace

// Functions that need only their arguments and return bare words. Those that also take the table
// and return a channel count have another signature and so a map of their own. Each map is built
// on first use and lives until the program ends, so the reference stays valid.
const std::map<std::string, WaveformGenerator::SampleFunction>& compositionSampleFunctions() {
    static const std::map<std::string, WaveformGenerator::SampleFunction> functions{
        {"mask", mask}, {"marker", mask}, {"vect", vect}};
    return functions;
}

const std::map<std::string, WaveformGenerator::SignalFunction>& compositionSignalFunctions() {
    // All entries share one signature, which is why "scale", "cut" and "flip" accept a table they
    // do not use.
    static const std::map<std::string, WaveformGenerator::SignalFunction> functions{
        {"join", join}, {"add", add},   {"interleave", interleave}, {"scale", scale},
        {"multiply", multiply}, {"cut", cut}, {"flip", flip}};
    return functions;
}

}  // namespace kelvor
