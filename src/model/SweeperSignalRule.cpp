#include "model/SweeperSignalRule.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace kelvor {

namespace {

struct SweeperSuffixes {
    std::string_view bare;
    bool rms = false;
    bool power = false;
    bool perBandwidth = false;
    bool calibrated = false;
};

bool cutSuffix(std::string_view& name, std::string_view suffix) {
    if (name.size() > suffix.size() && name.ends_with(suffix)) {
        name.remove_suffix(suffix.size());
        return true;
    }
    return false;
}

// Read from the end, since the suffixes stand in a fixed order.
SweeperSuffixes splitSuffixes(std::string_view name) {
    SweeperSuffixes parts;
    parts.calibrated = cutSuffix(name, "Cal");
    parts.perBandwidth = cutSuffix(name, "BWN");
    parts.power = cutSuffix(name, "Pwr");
    parts.rms = !parts.power && cutSuffix(name, "Rms");
    parts.bare = name;
    return parts;
}

std::string suffixWords(const SweeperSuffixes& parts) {
    std::string words;
    for (const auto& [on, word] : {std::pair{parts.rms, "Rms"}, std::pair{parts.power, "Pwr"},
                                   std::pair{parts.perBandwidth, "BWN"}, std::pair{parts.calibrated, "Cal"}}) {
        if (on) {
            words += std::string(" ") + word;
        }
    }
    return words;
}

// A sweep relative to a reference divides by it, except the subtracting kind and signals without one.
bool dividesByReference(SweeperReferenceType type) {
    return type == SweeperReferenceType::real || type == SweeperReferenceType::complexX ||
           type == SweeperReferenceType::complexY;
}

}  // namespace

std::optional<SignalPropsSignal> deriveSweeperSignal(const std::map<std::string, SignalPropsSignal>& signals,
                                                     const std::string& name) {
    const SweeperSuffixes parts = splitSuffixes(name);
    if (parts.bare.size() == name.size()) {
        return std::nullopt;
    }
    const auto base = signals.find(std::string(parts.bare));
    if (base == signals.end()) {
        return std::nullopt;
    }
    SignalPropsSignal signal = base->second;
    signal.name = name;
    Limit& limit = signal.limit;
    limit.label += suffixWords(parts);
    std::string& variable = signal.properties["variable"];
    if (parts.rms) {
        variable += "stddev";
        limit.pMin = 0.0;
    }
    if (parts.power) {
        variable += "pwr";
        signal.properties["power"] = "1";
        // The axis shows the square of the bare signal's unit, and its span squared.
        limit.unitScale *= limit.unitScale;
        limit.pMax = std::max(limit.pMin * limit.pMin, limit.pMax * limit.pMax);
        limit.pMin = 0.0;
    }
    if (parts.perBandwidth) {
        signal.properties["bw"] = "1";
        // Squared with the rest of the unit for a power: V/Hz^0.5 shows as V²/Hz.
        if (!limit.unit.empty()) {
            limit.unit += "/Hz^0.5";
        }
    }
    if (parts.calibrated && dividesByReference(signal.referenceType)) {
        limit.unit.clear();
        limit.unitScale = 1.0;
        signal.properties["unitCalcSelector"] = "EMPTY";
    }
    if (limit.autoScaling != scalingManual) {
        limit.pStart = limit.pMin;
        limit.pEnd = limit.pMax;
    }
    return signal;
}

}  // namespace kelvor
