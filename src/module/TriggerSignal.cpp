/*
 * Turns the path and signal of a trigger's source node into a number: a code for the signal to
 * watch, or a bit mask for a hardware trigger line. Both public functions match a lower-cased copy
 * of the pair, so letter case does not matter, and hand the untouched original to the error, so
 * that its message shows what the caller wrote. The path is matched first and decides which signal
 * names are accepted. A pair that fits no pattern or name ends in a QOAPIException.
 */
#include "module/TriggerSignal.hpp"

#include <array>
#include <string_view>
#include <utility>

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/regex.hpp>

#include "base/Exception.hpp"
#include "client/QOAPIException.hpp"

namespace kelvor {

namespace {

// Spelled in lower case, so they fit lowered paths. They are used with regex_match, which needs
// the whole path to fit: "/dev12/demods/0/sample" matches, "/dev12/demods/0/sample/x" does not.
struct SignalPatterns {
    boost::regex demod{"/dev[0-9]+/demods/[0-9]+/sample"};
    boost::regex impedance{"/dev[0-9]+/imps/[0-9]+/sample"};
    boost::regex auxin{"/dev[0-9]+/auxins/[0-9]+/sample"};
    boost::regex counter{"/dev[0-9]+/cnts/[0-9]+/sample"};
};

// A function-local static: the four expressions are compiled at the first call and shared by later
// ones, and the language makes that first call thread-safe.
const SignalPatterns& patterns() {
    static const SignalPatterns compiled;
    return compiled;
}

PathSignalPair lowered(const PathSignalPair& pair) {
    return {boost::algorithm::to_lower_copy(pair.path), boost::algorithm::to_lower_copy(pair.signal)};
}

// Being noreturn, it lets functions that return a value end in this call without a return
// statement.
[[noreturn]] void illegal(const char* what, const PathSignalPair& pair) {
    BOOST_THROW_EXCEPTION(QOAPIException(std::string(what) + pair.toString()));
}

constexpr const char* kIllegalSignal = "Illegal source path/signal for trigger: ";

// The name must already be lower case; the original pair serves the error message alone.
uint64_t sampleSignal(const PathSignalPair& original, const std::string& name) {
    using namespace triggersource;
    // Several names share a code: "theta", "angle" and "phasez" all give 3, while "phase" has its
    // own code 5.
    static const std::array<std::pair<std::string_view, uint64_t>, 14> exact{{{"x", kX},
                                                                             {"realz", kX},
                                                                             {"y", kY},
                                                                             {"imagz", kY},
                                                                             {"r", kR},
                                                                             {"absz", kR},
                                                                             {"theta", kTheta},
                                                                             {"angle", kTheta},
                                                                             {"phasez", kTheta},
                                                                             {"phase", kPhase},
                                                                             {"auxin0", kAux0},
                                                                             {"auxin1", kAux1},
                                                                             {"param0", kAux0},
                                                                             {"param1", kAux1}}};
    // A prefix is enough, so "freq" and "frequency" both give 4.
    if (boost::algorithm::starts_with(name, "freq")) {
        return kFrequency;
    }
    for (const auto& [text, code] : exact) {
        if (name == text) {
            return code;
        }
    }
    if (name == "dio") {
        return kDigital;
    }
    // Tells that a hardware line is meant, not which one: "trigin1" gives 254 here, and
    // hwTriggerIndexFromNode gives its mask 4.
    if (boost::algorithm::starts_with(name, "trig")) {
        return kHardwareLine;
    }
    illegal(kIllegalSignal, original);
}

}  // namespace

uint64_t signalIndexFromNode(const PathSignalPair& pair) {
    const PathSignalPair lower = lowered(pair);
    const SignalPatterns& known = patterns();
    if (boost::regex_match(lower.path, known.demod) || boost::regex_match(lower.path, known.impedance)) {
        return sampleSignal(pair, lower.signal);
    }
    // Narrower than a demodulator path: "param0" gives 6 there but raises here.
    if (boost::regex_match(lower.path, known.auxin)) {
        if (lower.signal == "auxin0") {
            return triggersource::kAux0;
        }
        if (lower.signal == "auxin1") {
            return triggersource::kAux1;
        }
        illegal(kIllegalSignal, pair);
    }
    // The signal name is not looked at: a counter path gives kDigital whatever the signal.
    if (boost::regex_match(lower.path, known.counter)) {
        return triggersource::kDigital;
    }
    illegal(kIllegalSignal, pair);
}

uint64_t hwTriggerIndexFromNode(const PathSignalPair& pair) {
    // Each mask is a single bit, and the numbers do not follow the names: "trigin3" is 1 and
    // "trigin1" is 4. The demodulator phases share bits in pairs, 4 with 1 and 8 with 2.
    static const std::array<std::pair<std::string_view, uint64_t>, 20> lines{{{"trigin3", 1},
                                                                             {"trigin4", 2},
                                                                             {"trigin1", 4},
                                                                             {"trigin2", 8},
                                                                             {"trigout3", 16},
                                                                             {"trigout4", 32},
                                                                             {"trigout1", 64},
                                                                             {"trigout2", 128},
                                                                             {"trigdemod4phase", 256},
                                                                             {"trigdemod1phase", 256},
                                                                             {"trigdemod8phase", 512},
                                                                             {"trigdemod2phase", 512},
                                                                             {"trigawgtrig1", 1024},
                                                                             {"trigawgtrig2", 2048},
                                                                             {"trigawgtrig3", 4096},
                                                                             {"trigawgtrig4", 8192},
                                                                             {"trigawgmarker1", 16384},
                                                                             {"trigawgmarker2", 32768},
                                                                             {"trigawgmarker3", 65536},
                                                                             {"trigawgmarker4", 131072}}};
    constexpr const char* kIllegalLine = "Illegal source path/signal for HW trigger: ";
    const PathSignalPair lower = lowered(pair);
    // An impedance path raises here, although signalIndexFromNode accepts it.
    if (!boost::regex_match(lower.path, patterns().demod)) {
        illegal(kIllegalLine, pair);
    }
    for (const auto& [name, mask] : lines) {
        if (lower.signal == name) {
            return mask;
        }
    }
    illegal(kIllegalLine, pair);
}

}  // namespace kelvor
