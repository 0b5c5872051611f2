#pragma once

#include <boost/property_tree/ptree_fwd.hpp>

#include "model/FeatureCaps.hpp"
#include "model/FeatureEnum.hpp"
#include "model/HTMLObjectSelectOption.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace kelvor {

class DAQConnection;
class UnitCalculator;
struct RangeEntry;
struct SessionRules;
class UIConfig;

// What detection reads of an instrument: three nodes and the listing of its whole tree.
struct DeviceReadings {
    std::string serial;
    std::string host;
    uint16_t port = 0;
    double clockBase = 0;
    std::string deviceType;
    // Read only for the families that report it.
    std::string activeInterface;
    std::string options;
    std::vector<std::string> nodes;
};

// Reads them through the connection. The serial must read "dev" followed by digits (any case). Stops
// after the device type when it names no known family.
DeviceReadings readDeviceReadings(DAQConnection& connection, const std::string& serial);

// Bits of Device::isFamily; a detected model is exactly one family.
namespace device_family {
inline constexpr uint64_t kx2 = 1;
inline constexpr uint64_t jxr = 2;
inline constexpr uint64_t rq = 4;
}  // namespace device_family

// The lists of units that detection fills, one entry per instance.
enum class FeatureList : std::size_t {
    demods,
    oscs,
    plls,
    awgs,
    awgchs,
    awgsrcs,
    pids,
    mods,
    extrefs,
    boxcars,
    pwainputs,
    pwaoutputs,
    sigins,
    currins,
    sigouts,
    auxins,
    auxouts,
    aucarts,
    aupolars,
    triggers,
    presets,
    imps,
    tamps,
    camps,
    cnts,
    count
};

// The instrument one browser session is connected to: who it is, where its data server is, and the units
// and capabilities that feature detection found. Detection runs once per model; a new instrument is a new
// model.
class Device {
public:
    static constexpr double defaultTimeBase = 1.0 / 210'000'000.0;

    // The unit calculator, when given, gets the instrument's callbacks once detection has completed.
    explicit Device(std::shared_ptr<UnitCalculator> unitCalculator = nullptr);

    // Reads clock base, type and options of the serial and lists its node tree. The serial must read
    // "dev" followed by digits (any case): it goes into the expressions that scan the listing.
    void detectFeatures(DAQConnection& connection, const std::string& serial);
    void detectFeatures(const DeviceReadings& readings);

    // Does nothing for a model without serial; raises "Missing device features." for one whose detection
    // did not complete.
    void reportMissingFeatures() const;

    bool featuresDetected() const { return featuresDetected_; }

    // Device type, serial and reported options into a settings element.
    void saveHeader(boost::property_tree::ptree& settings) const;
    // The header, then the instrument's node values read through a connection of its own; a data-server
    // error leaves a settings element without values and is logged, not raised.
    void save(boost::property_tree::ptree& settings) const;
    // Writes the node values of the settings element into the instrument; logs failures, never raises.
    void load(const boost::property_tree::ptree& settings) const;

    std::string getSerial() const;
    std::string getDeviceType() const;
    std::string getInterface() const;
    double getTimeBase() const { return timeBase_; }
    std::vector<std::string> getOptions() const { return {options_.begin(), options_.end()}; }
    const std::set<std::string>& getReportedOptions() const { return reportedOptions_; }
    bool hasOption(const std::string& name) const;
    bool hasFeature(const std::string& name) const;
    bool isFamily(uint64_t mask) const { return (family_ & mask) != 0; }
    std::string deviceFamilyName() const;
    const std::string& getHost() const { return host_; }
    uint16_t getPort() const { return port_; }
    const std::shared_ptr<UnitCalculator>& getUnitCalculator() const { return unitCalculator_; }

    // Feature queries.
    std::size_t featureCount(Feature_enum feature) const;
    std::span<const FeatureCaps> getFeatureCaps(Feature_enum feature) const;
    std::span<const FeatureCaps> getFeatureCaps(const std::string& name) const;
    uint64_t getCap(Feature_enum feature, std::size_t index, const std::string& capability) const;
    uint64_t demodGetFeature(const std::string& capability, std::size_t demod) const;
    bool demodHasFeature(const std::string& capability, std::size_t demod) const;
    uint64_t extRefGetFeature(const std::string& capability, std::size_t index) const;
    uint64_t modGetFeature(const std::string& capability, std::size_t mod) const;
    // Whether the output carries the amplitude of that demodulator: every one without the single-demodulator
    // option "DEMOD", else only the one its capability "sigoutdemod" names.
    bool hasSigOutAmplitude(std::size_t sigout, std::size_t amplitude) const;
    std::size_t externalReferenceCount() const { return list(FeatureList::extrefs).size(); }

    // Select options.
    std::size_t selectOptionCount(Feature_enum feature) const;
    SelectOptionList createSelectOptions(Feature_enum feature, std::size_t selected) const;
    SelectOptionList createSelectOptions(const std::string& featureName) const;
    SelectOptionList createOscSelectOptions(const std::string& path) const;
    SelectOptionList createAdcSelectOptions(const std::string& path) const;
    SelectOptionList createDemodSelectOptions() const;
    SelectOptionList createPresetSelectOptions() const;
    // The options of a channel select named by the rule's parametric options; the path is the select's.
    // Only the auxiliary outputs' select reads the configuration.
    SelectOptionList createChannelSelectOptions(const SessionRules& rules, const std::string& selectName,
                                                const std::string& path) const;
    // Copies the options of the rule `value` names (sharing the option objects), else counts `feature`.
    SelectOptionList createSourceSelectOptions(const UIConfig& config, const RangeEntry& entry) const;

private:
    void checkDetection() const {
        if (!featuresDetected_) {
            reportMissingFeatures();
        }
    }
    void scanListing(const std::vector<std::string>& paths);
    void applyKX2Rules();
    void applyJXRRules();
    void applyRQRules();
    void addExternalReference(uint64_t demod);
    void setModulatorDemods(uint64_t demodsPerModulator);
    // "AU" for arithmetic units, "PRESET" for preset records.
    void addUnitOptions();
    void setCapIfPresent(FeatureList kind, std::size_t index, const std::string& capability, uint64_t value);

    std::vector<FeatureCaps>& list(FeatureList kind) { return lists_[static_cast<std::size_t>(kind)]; }
    const std::vector<FeatureCaps>& list(FeatureList kind) const {
        return lists_[static_cast<std::size_t>(kind)];
    }
    // The demodulators from the first that holds the capability up to the first after it that does not.
    std::span<const FeatureCaps> demodRunHolding(const std::string& capability) const;
    const FeatureCaps& entryAt(FeatureList kind, std::size_t index, const char* outOfRangeMessage) const;
    // The index of a demodulator's select node named by the path; nothing when the path names none.
    std::optional<std::size_t> demodIndexOfSelect(const std::string& path,
                                                  const std::string& selectName) const;

    bool featuresDetected_ = false;
    std::string serial_;
    double timeBase_ = defaultTimeBase;
    std::string deviceType_;
    std::string interface_;
    uint64_t family_ = 0;
    std::set<std::string> options_;
    std::set<std::string> reportedOptions_;
    std::set<std::string> features_;
    std::string host_ = "127.0.0.1";
    uint16_t port_ = 8005;
    std::array<std::vector<FeatureCaps>, static_cast<std::size_t>(FeatureList::count)> lists_;
    std::shared_ptr<UnitCalculator> unitCalculator_;
};

// The signal choices of a PID controller's input and output selects, from the configuration's ranges.
// A missing range key raises std::out_of_range; a PID without an entry is logged and gets no choices.
SelectOptionList getPidInputChannelSelectConfig(const Device& device, const UIConfig& config,
                                                std::size_t pid);
SelectOptionList getPidOutputChannelSelectConfig(const Device& device, const UIConfig& config,
                                                 std::size_t pid);

// The decimal texts of choices 0 .. count - 1, labelled from 1; the choice `selected` (or else the first)
// is marked.
SelectOptionList numberedSelectOptions(std::size_t count, std::size_t selected);

}  // namespace kelvor
