/*
 * Answers questions about a detected instrument from the option set, the feature names and the
 * per-unit capability lists that detection filled. A query by feature value goes through
 * wholeListOf to one list, except that full demodulators and external references are picked out of
 * the demodulator list by a capability. Queries that call checkDetection raise after a detection
 * that did not complete, but let a model without serial through, which then answers from defaults
 * and empty lists. Returned spans point into the model's own lists, so they hold as long as those
 * lists stay unchanged.
 */
#include "model/Device.hpp"

#include "base/Logging.hpp"
#include "client/QOAPIException.hpp"

namespace kelvor {

namespace {

// Being noreturn lets the query methods end in this call without returning a value after it.
[[noreturn]] void throwIllegal(const std::string& message) {
    BOOST_THROW_EXCEPTION(QOAPIException(message));
}

// The list a feature value reads, for the values that read a whole list.
std::optional<FeatureList> wholeListOf(Feature_enum feature) {
    switch (feature) {
        // Amplitudes share the demodulator list, one per entry, whether or not the entry holds
        // "fulldemod".
        case Feature_enum::alldemods:
        case Feature_enum::amplitudes:
            return FeatureList::demods;
        case Feature_enum::oscs:
            return FeatureList::oscs;
        case Feature_enum::plls:
            return FeatureList::plls;
        case Feature_enum::awgs:
            return FeatureList::awgs;
        case Feature_enum::awgchs:
            return FeatureList::awgchs;
        case Feature_enum::awgsrcs:
            return FeatureList::awgsrcs;
        case Feature_enum::pids:
            return FeatureList::pids;
        case Feature_enum::sigins:
            return FeatureList::sigins;
        case Feature_enum::currins:
            return FeatureList::currins;
        case Feature_enum::sigouts:
            return FeatureList::sigouts;
        case Feature_enum::auxins:
            return FeatureList::auxins;
        case Feature_enum::auxouts:
            return FeatureList::auxouts;
        case Feature_enum::mods:
            return FeatureList::mods;
        case Feature_enum::boxcars:
            return FeatureList::boxcars;
        case Feature_enum::pwainputs:
            return FeatureList::pwainputs;
        case Feature_enum::pwaoutputs:
            return FeatureList::pwaoutputs;
        case Feature_enum::aucarts:
            return FeatureList::aucarts;
        case Feature_enum::aupolars:
            return FeatureList::aupolars;
        case Feature_enum::triggers:
            return FeatureList::triggers;
        case Feature_enum::presets:
            return FeatureList::presets;
        case Feature_enum::imps:
            return FeatureList::imps;
        case Feature_enum::tamps:
            return FeatureList::tamps;
        case Feature_enum::camps:
            return FeatureList::camps;
        case Feature_enum::cnts:
            return FeatureList::cnts;
        // Demodulator runs, external references and dios also end here, so a caller that supports
        // them must handle them before asking.
        default:
            return std::nullopt;
    }
}

bool isFullDemodRun(Feature_enum feature) {
    return feature == Feature_enum::demods || feature == Feature_enum::fulldemods;
}

}  // namespace

Device::Device(std::shared_ptr<UnitCalculator> unitCalculator) : unitCalculator_(std::move(unitCalculator)) {}

// Detection stores the serial early and raises its flag near the end, so a serial without the flag
// means detection has not completed.
void Device::reportMissingFeatures() const {
    if (serial_.empty()) {
        return;
    }
    QO_LOG(logging::error) << "Features for device '" << serial_ << "' not yet detected.";
    throwIllegal("Missing device features.");
}

std::string Device::getSerial() const {
    checkDetection();
    return serial_;
}

std::string Device::getDeviceType() const {
    checkDetection();
    return deviceType_;
}

std::string Device::getInterface() const {
    checkDetection();
    return interface_;
}

bool Device::hasOption(const std::string& name) const {
    checkDetection();
    return options_.contains(name);
}

bool Device::hasFeature(const std::string& name) const {
    checkDetection();
    return features_.contains(name);
}

// The switch works because detection sets a single family bit. Without a known family the bits are
// 0 and the text is empty.
std::string Device::deviceFamilyName() const {
    switch (family_) {
        case device_family::kx2:
            return "KX2";
        case device_family::jxr:
            return "JXR";
        case device_family::rq:
            return "RQ";
        default:
            return "";
    }
}

// If no demodulator holds the capability, both ends meet at the end of the list and the span is
// empty. With six listed demodulators and two added reference ones, "extrefchannel" yields entries
// 6 and 7.
std::span<const FeatureCaps> Device::demodRunHolding(const std::string& capability) const {
    const auto& all = list(FeatureList::demods);
    auto first = all.begin();
    while (first != all.end() && !first->hasCap(capability)) {
        ++first;
    }
    auto last = first;
    while (last != all.end() && last->hasCap(capability)) {
        ++last;
    }
    return {first, last};
}

std::size_t Device::featureCount(Feature_enum feature) const {
    checkDetection();
    // Counts holders anywhere in the list, while getFeatureCaps returns one unbroken run. With
    // "extrefchannel" on demodulators 3 and 7 the count is 2, but the run is demodulator 3 alone.
    const auto countHolding = [this](const char* capability) {
        std::size_t count = 0;
        for (const auto& demod : list(FeatureList::demods)) {
            count += demod.hasCap(capability) ? 1 : 0;
        }
        return count;
    };
    if (isFullDemodRun(feature)) {
        return countHolding("fulldemod");
    }
    if (feature == Feature_enum::extrefs) {
        return countHolding("extrefchannel");
    }
    // This value has a count but no capabilities: getFeatureCaps raises for it.
    if (feature == Feature_enum::dios) {
        return 1;
    }
    if (const auto whole = wholeListOf(feature)) {
        return list(*whole).size();
    }
    throwIllegal("Illegal feature enum.");
}

std::span<const FeatureCaps> Device::getFeatureCaps(Feature_enum feature) const {
    checkDetection();
    if (isFullDemodRun(feature)) {
        return demodRunHolding("fulldemod");
    }
    if (feature == Feature_enum::extrefs) {
        return demodRunHolding("extrefchannel");
    }
    if (const auto whole = wholeListOf(feature)) {
        return list(*whole);
    }
    throwIllegal("Illegal feature enum.");
}

std::span<const FeatureCaps> Device::getFeatureCaps(const std::string& name) const {
    checkDetection();
    // amplitudes and dios have values but no list of their own under a name.
    const auto feature = findFeatureEnum(name);
    if (!feature || *feature == Feature_enum::amplitudes || *feature == Feature_enum::dios) {
        throwIllegal("Illegal feature " + name + ".");
    }
    return getFeatureCaps(*feature);
}

// The index counts within the feature's range, not within the demodulator list: if the reference
// run starts at demodulator 6, index 0 of extrefs reads demodulator 6.
uint64_t Device::getCap(Feature_enum feature, std::size_t index, const std::string& capability) const {
    const auto range = getFeatureCaps(feature);
    if (index >= range.size()) {
        throwIllegal("Feature index out of range.");
    }
    return range[index].getCap(capability);
}

// Does not call checkDetection: on a model where detection never ran the lists are empty, so
// callers get their own out-of-range message.
const FeatureCaps& Device::entryAt(FeatureList kind, std::size_t index, const char* outOfRangeMessage) const {
    const auto& entries = list(kind);
    if (index >= entries.size()) {
        throwIllegal(outOfRangeMessage);
    }
    return entries[index];
}

uint64_t Device::demodGetFeature(const std::string& capability, std::size_t demod) const {
    return entryAt(FeatureList::demods, demod, "Demodulator index out of range.").getCap(capability);
}

bool Device::demodHasFeature(const std::string& capability, std::size_t demod) const {
    return entryAt(FeatureList::demods, demod, "Demodulator index out of range.").hasCap(capability);
}

// Reads the separate extrefs list, whose entries hold "extrefdemod". Feature_enum::extrefs instead
// selects demodulators that hold "extrefchannel".
uint64_t Device::extRefGetFeature(const std::string& capability, std::size_t index) const {
    return entryAt(FeatureList::extrefs, index, "ExtRef index out of range.").getCap(capability);
}

uint64_t Device::modGetFeature(const std::string& capability, std::size_t mod) const {
    return entryAt(FeatureList::mods, mod, "Modulator index out of range.").getCap(capability);
}

bool Device::hasSigOutAmplitude(std::size_t sigout, std::size_t amplitude) const {
    // Detection files "DEMOD" among the options; a feature of that name counts the same.
    if (!hasOption("DEMOD") && !hasFeature("DEMOD")) {
        return true;
    }
    // An output that is out of range or lacks the capability carries no amplitude here. With
    // "sigoutdemod" 3, amplitude 3 gives true and 2 gives false.
    const auto& outputs = list(FeatureList::sigouts);
    return sigout < outputs.size() && outputs[sigout].hasCap("sigoutdemod") &&
           outputs[sigout].getCap("sigoutdemod") == amplitude;
}

}  // namespace kelvor
