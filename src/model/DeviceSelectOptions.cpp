/*
 * Builds the choices of select elements from what a device reports, with values counted from 0 and
 * labels from 1 in the numbered lists. The general lists take their length from a feature count
 * and mark one choice. The oscselect and adcselect lists depend on a node path: the demodulator
 * index is read from it, and if that demodulator has the matching capability, the list shrinks to
 * this one value. These lists leave marking a choice to others.
 */
#include "model/Device.hpp"

#include "base/Logging.hpp"

#include <boost/regex.hpp>

namespace kelvor {

namespace {

std::shared_ptr<HTMLObjectSelectOptionBase> makeOption(const std::string& value, const std::string& label) {
    return std::make_shared<HTMLObjectSelectOption>(value, label, false, false);
}

// For a value fixed by a capability: 3 gives the single choice "3" with the label "4".
SelectOptionList singleNumberedOption(uint64_t value) {
    return {makeOption(std::to_string(value), std::to_string(value + 1))};
}

// Choices 0 .. count - 1, labelled from 1, none marked.
SelectOptionList unmarkedNumberedOptions(std::size_t count) {
    SelectOptionList options;
    for (std::size_t i = 0; i < count; ++i) {
        options.push_back(makeOption(std::to_string(i), std::to_string(i + 1)));
    }
    return options;
}

}  // namespace

SelectOptionList numberedSelectOptions(std::size_t count, std::size_t selected) {
    SelectOptionList options = unmarkedNumberedOptions(count);
    if (!options.empty()) {
        // An index past the end falls back to the first choice: with 4 options, 7 marks option 0.
        // An empty list has no first choice, hence the test above.
        options[selected < options.size() ? selected : 0]->setSelected(true);
    }
    return options;
}

std::size_t Device::selectOptionCount(Feature_enum feature) const {
    const std::size_t count = featureCount(feature);
    // One choice more than there are instances: 2 auxins give 3 choices.
    if (feature == Feature_enum::auxins) {
        return count + 1;
    }
    // Without DEMODRQ an rq device offers one choice less than its demodulators, so 8 give 7. The
    // test for 0 keeps the unsigned subtraction from wrapping around to a huge count.
    if (feature == Feature_enum::alldemods && isFamily(device_family::rq) && !hasOption("DEMODRQ")) {
        return count == 0 ? 0 : count - 1;
    }
    return count;
}

SelectOptionList Device::createSelectOptions(Feature_enum feature, std::size_t selected) const {
    return numberedSelectOptions(selectOptionCount(feature), selected);
}

SelectOptionList Device::createSelectOptions(const std::string& featureName) const {
    if (featureName.empty()) {
        return {};
    }
    return createSelectOptions(getFeatureEnum(featureName), 0);
}

// The whole path has to fit, in upper or lower case: for the serial dev12 and the name oscselect,
// "/dev12/demods/3/oscselect" gives 3. The name goes into the pattern unescaped, so it must hold
// no characters special to a regex.
std::optional<std::size_t> Device::demodIndexOfSelect(const std::string& path,
                                                      const std::string& selectName) const {
    // The serial was checked to be "dev" and digits before it was stored.
    const boost::regex pattern("\\/" + getSerial() + "\\/demods\\/([0-9]+)\\/" + selectName + "$",
                               boost::regex::icase);
    boost::smatch match;
    if (!boost::regex_match(path, match, pattern)) {
        return std::nullopt;
    }
    // The pattern lets only digits through, so stoull can fail only on a number too large for its
    // type, with std::out_of_range.
    return static_cast<std::size_t>(std::stoull(match[1].str()));
}

SelectOptionList Device::createOscSelectOptions(const std::string& path) const {
    const auto demod = demodIndexOfSelect(path, "oscselect");
    // A path that does not fit is accepted here and gets the full list of oscs, whereas
    // createAdcSelectOptions logs it and returns no choices.
    if (demod) {
        if (*demod >= list(FeatureList::demods).size()) {
            QO_LOG(logging::warning) << "Oscselect: Demodulator " << *demod << " not available.";
            return {};
        }
        const auto& caps = list(FeatureList::demods)[*demod];
        if (caps.hasCap("oscselect")) {
            return singleNumberedOption(caps.getCap("oscselect"));
        }
    }
    return unmarkedNumberedOptions(list(FeatureList::oscs).size());
}

SelectOptionList Device::createAdcSelectOptions(const std::string& path) const {
    const auto demod = demodIndexOfSelect(path, "adcselect");
    if (!demod) {
        QO_LOG(logging::status) << "Illegal path " << path << " for select.";
        return {};
    }
    if (*demod >= list(FeatureList::demods).size()) {
        return {};
    }
    const auto& caps = list(FeatureList::demods)[*demod];
    if (caps.hasCap("adcselect")) {
        return singleNumberedOption(caps.getCap("adcselect"));
    }
    return unmarkedNumberedOptions(list(FeatureList::sigins).size());
}

SelectOptionList Device::createDemodSelectOptions() const {
    return unmarkedNumberedOptions(featureCount(Feature_enum::fulldemods));
}

SelectOptionList Device::createPresetSelectOptions() const {
    // Choice 0 does not depend on the presets list, so the loop starts at 1: 3 presets give
    // Factory, Flash 1 and Flash 2, and an empty list still gives Factory.
    SelectOptionList options{std::make_shared<PresetSelectOption>("0", "Factory", false, false)};
    for (std::size_t i = 1; i < list(FeatureList::presets).size(); ++i) {
        options.push_back(
            std::make_shared<PresetSelectOption>(std::to_string(i), "Flash " + std::to_string(i), false, false));
    }
    return options;
}

}  // namespace kelvor
