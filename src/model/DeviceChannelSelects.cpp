/*
 * Builds the choices of channel selects, either by counting units of the instrument or from the
 * ranges and rules of the configuration. Configured selects find a range entry by its index text
 * and hand it to createSourceSelectOptions, which turns a rule name or a feature name into
 * options.
 */
#include "base/Logging.hpp"
#include "model/Device.hpp"
#include "model/SessionContext.hpp"
#include "model/UIConfig.hpp"

#include <stdexcept>

namespace kelvor {

namespace {

// Range entries are keyed by decimal text, so controller 2 looks up "2".
SelectOptionList pidChannelOptions(const Device& device, const UIConfig& config, std::size_t pid,
                                   const std::string& rangeKey) {
    const auto& range = config.getRange(rangeKey);
    const std::string index = std::to_string(pid);
    const auto entry = range.find(index);
    if (entry == range.end()) {
        QO_LOG(logging::error) << "Configuration '" << rangeKey << "' missing for element '" << index << "'.";
        return {};
    }
    return device.createSourceSelectOptions(config, entry->second);
}

}  // namespace

SelectOptionList Device::createChannelSelectOptions(const SessionRules& rules, const std::string& selectName,
                                                    const std::string& path) const {
    // An unknown name falls through to an empty list instead of raising.
    if (selectName == "oscselect") {
        return createOscSelectOptions(path);
    }
    if (selectName == "adcselect") {
        return createAdcSelectOptions(path);
    }
    if (selectName == "demodselect") {
        return createDemodSelectOptions();
    }
    // All auxiliary outputs share entry "0", so the path plays no part. The rules must carry a
    // configuration for this select. A missing entry raises here, whereas a missing PID entry is
    // logged.
    if (selectName == "auxouts-channel-select") {
        const UIConfig& config = *rules.uiConfig;
        const auto& range = config.getRange("auxouts-signal-channel-select");
        const auto signals = range.find("0");
        if (signals == range.end()) {
            throw std::out_of_range("invalid map<K, T> key");
        }
        return createSourceSelectOptions(config, signals->second);
    }
    if (selectName == "dev-presets") {
        return createPresetSelectOptions();
    }
    return {};
}

// A rule name wins over a feature name when the entry has both; with neither there are no choices.
SelectOptionList Device::createSourceSelectOptions(const UIConfig& config, const RangeEntry& entry) const {
    if (!entry.value.empty()) {
        return config.getRule(entry.value).selectOptions();
    }
    if (!entry.feature.empty()) {
        return createSelectOptions(getFeatureEnum(entry.feature), 0);
    }
    return {};
}

SelectOptionList getPidInputChannelSelectConfig(const Device& device, const UIConfig& config,
                                                std::size_t pid) {
    return pidChannelOptions(device, config, pid, "pid-inputsignal-channel-select");
}

SelectOptionList getPidOutputChannelSelectConfig(const Device& device, const UIConfig& config,
                                                 std::size_t pid) {
    return pidChannelOptions(device, config, pid, "pid-outputsignal-channel-select");
}

}  // namespace kelvor
