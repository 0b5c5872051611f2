/*
 * Detects an instrument in two steps: readDeviceReadings collects its raw values through the
 * connection, then detectFeatures turns them into the model without using the connection. The node
 * listing is scanned first and fills the unit lists. The rules of the family then add derived
 * options, references and capabilities that the listing does not give. The order matters, because
 * the family rules test list sizes and overwrite capabilities that the scan has set.
 */
#include "model/Device.hpp"

#include "base/Logging.hpp"
#include "client/QOAPIException.hpp"
#include "daq/DAQConnection.hpp"
#include "model/DeviceInputs.hpp"
#include "model/UnitCalculator.hpp"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/replace.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/regex.hpp>

namespace kelvor {

namespace {

// Listing flags: the whole tree below the device, with absolute paths.
constexpr uint32_t listWholeTreeAbsolute = 3;

// The append actions create the entry of a unit. The free actions remove a preset select
// capability from an existing demodulator, because a listed select node means the choice is not
// fixed.
enum class ScanAction { appendDemod, freeInput, freeOscillator, append };

// Ties a form of node path to the list it affects.
struct ScanRule {
    // Follows the serial in the full expression. Its first group must capture the unit index,
    // which scanListing converts to a number.
    const char* pattern;
    FeatureList list;
    ScanAction action;
    // Raised when an append index is not the next free one, or when a free action names a
    // demodulator not yet listed.
    const char* outOfOrderMessage;
};

// Tried in this order; the first that matches the whole path decides.
const ScanRule scanRules[] = {
    {"\\/demods\\/([0-9]+)$", FeatureList::demods, ScanAction::appendDemod,
     "Demods are not consecutive in the tree."},
    {"\\/demods\\/([0-9]+)\\/adcselect$", FeatureList::demods, ScanAction::freeInput,
     "Demod index of adcselect is too large."},
    {"\\/demods\\/([0-9]+)\\/oscselect$", FeatureList::demods, ScanAction::freeOscillator,
     "Demod index of oscselect is too large."},
    {"\\/oscs\\/([0-9]+)$", FeatureList::oscs, ScanAction::append, "Oscs are not consecutive in the tree."},
    {"\\/plls\\/([0-9]+)\\/setpoint$", FeatureList::plls, ScanAction::append,
     "PLLs are not consecutive in the tree."},
    {"\\/awgs\\/([0-9]+)$", FeatureList::awgs, ScanAction::append, "AWGs are not consecutive in the tree."},
    {"\\/awgs\\/0\\/outputs\\/([0-9]+)$", FeatureList::awgchs, ScanAction::append,
     "AWG output channels are not consecutive in the tree."},
    {"\\/pids\\/([0-9]+)$", FeatureList::pids, ScanAction::append, "PIDs are not consecutive in the tree."},
    {"\\/mods\\/([0-9]+)$", FeatureList::mods, ScanAction::append, "MODs are not consecutive in the tree."},
    {"\\/boxcars\\/([0-9]+)$", FeatureList::boxcars, ScanAction::append,
     "BOXCARs are not consecutive in the tree."},
    {"\\/inputpwas\\/([0-9]+)$", FeatureList::pwainputs, ScanAction::append,
     "INPUTPWAs are not consecutive in the tree."},
    {"\\/outputpwas\\/([0-9]+)$", FeatureList::pwaoutputs, ScanAction::append,
     "OUTPUTPWAs are not consecutive in the tree."},
    {"\\/sigins\\/([0-9]+)$", FeatureList::sigins, ScanAction::append,
     "SigIns are not consecutive in the tree."},
    {"\\/currins\\/([0-9]+)$", FeatureList::currins, ScanAction::append,
     "CurrIns are not consecutive in the tree."},
    {"\\/sigouts\\/([0-9]+)$", FeatureList::sigouts, ScanAction::append,
     "SigOuts are not consecutive in the tree."},
    {"\\/auxins\\/([0-9]+)$", FeatureList::auxins, ScanAction::append,
     "AuxIns are not consecutive in the tree."},
    {"\\/auxouts\\/([0-9]+)$", FeatureList::auxouts, ScanAction::append,
     "AuxOuts are not consecutive in the tree."},
    {"\\/aucarts\\/([0-9]+)$", FeatureList::aucarts, ScanAction::append,
     "AUCARTs are not consecutive in the tree."},
    {"\\/aupolars\\/([0-9]+)$", FeatureList::aupolars, ScanAction::append,
     "AUPOLARs are not consecutive in the tree."},
    {"\\/triggers\\/in\\/([0-9]+)$", FeatureList::triggers, ScanAction::append,
     "Triggers are not consecutive in the tree."},
    {"\\/system\\/preset\\/records\\/([0-9]+)$", FeatureList::presets, ScanAction::append,
     "PRESETs are not consecutive in the tree."},
    {"\\/imps\\/([0-9]+)$", FeatureList::imps, ScanAction::append,
     "IMPEDANCEs are not consecutive in the tree."},
    {"\\/cnts\\/([0-9]+)$", FeatureList::cnts, ScanAction::append,
     "COUNTERs are not consecutive in the tree."},
};

[[noreturn]] void throwApi(const std::string& message) {
    BOOST_THROW_EXCEPTION(QOAPIException(message));
}

// Keeps line breaks in the value; detectFeatures splits the options text at them.
std::string readText(DAQConnection& connection, const std::string& path) {
    std::vector<unsigned char> bytes;
    connection.getByte(path, bytes);
    return {bytes.begin(), bytes.end()};
}

// Compares case-sensitively by prefix, so "KX2LI" and "KX2IS" share a family. Returns 0 for an
// unknown type, which detectFeatures refuses.
uint64_t familyOfType(const std::string& deviceType) {
    if (deviceType.starts_with("JXR")) {
        return device_family::jxr;
    }
    if (deviceType.starts_with("RQ")) {
        return device_family::rq;
    }
    if (deviceType.starts_with("KX2") || deviceType == "DEFAULT") {
        return device_family::kx2;
    }
    return 0;
}

void checkSerialForm(const std::string& serial) {
    // The serial becomes part of the scan expressions, so it must not carry expression syntax.
    static const boost::regex serialForm("dev[0-9]+", boost::regex::icase);
    // The whole text must match: "dev12" and "DEV12" pass, "dev" and "dev12/x" raise.
    if (!boost::regex_match(serial, serialForm)) {
        throwApi("Illegal device serial '" + serial + "'.");
    }
}

}  // namespace

DeviceReadings readDeviceReadings(DAQConnection& connection, const std::string& serial) {
    checkSerialForm(serial);
    DeviceReadings readings;
    readings.serial = serial;
    const DAQConnection::Target server = connection.target();
    readings.host = server.host;
    readings.port = server.port;
    const std::string base = "/" + serial;
    readings.clockBase = connection.getDouble(base + "/clockbase");
    readings.deviceType = readText(connection, base + "/features/devtype");
    const uint64_t family = familyOfType(readings.deviceType);
    // Options and nodes stay empty here. detectFeatures refuses the same type before it would use
    // them.
    if (family == 0) {
        return readings;
    }
    // The KX2 family's interface is not read, since detectFeatures sets it to "usb".
    if (family != device_family::kx2) {
        readings.activeInterface = readText(connection, base + "/system/activeinterface");
    }
    readings.options = readText(connection, base + "/features/options");
    readings.nodes = connection.listNodes(base, listWholeTreeAbsolute);
    return readings;
}

void Device::detectFeatures(DAQConnection& connection, const std::string& serial) {
    detectFeatures(readDeviceReadings(connection, serial));
}

void Device::detectFeatures(const DeviceReadings& readings) {
    // Checked again because readings can be passed in directly, without readDeviceReadings.
    checkSerialForm(readings.serial);
    // Stored before anything else, so that a failure further down leaves a model whose checked
    // queries raise "Missing device features." instead of answering from partial data.
    serial_ = readings.serial;
    host_ = readings.host;
    port_ = readings.port;
    // A clock base of 210'000'000 gives the same value as defaultTimeBase.
    timeBase_ = 1.0 / readings.clockBase;
    deviceType_ = readings.deviceType;
    family_ = familyOfType(deviceType_);
    if (family_ == 0) {
        QO_LOG(logging::error) << "Device '" << serial_ << "' has unknown device type '" << deviceType_
                               << "'.";
        throwApi("Unknown device type.");
    }
    interface_ = isFamily(device_family::kx2) ? "usb" : readings.activeInterface;

    QO_LOG(logging::status) << "Got following options: "
                            << boost::replace_all_copy(readings.options, "\n", " ");
    std::vector<std::string> names;
    // Compression merges neighbouring line breaks, but a break at the end still yields an empty
    // name: "PID\n\nRQ\n" gives "PID", "RQ" and "". The set then drops duplicates.
    boost::split(names, readings.options, boost::is_any_of("\n"), boost::token_compress_on);
    options_.insert(names.begin(), names.end());
    // Copied before the family rules insert derived names, so this set keeps what the instrument
    // itself reported.
    reportedOptions_ = options_;

    scanListing(readings.nodes);

    auto& auxinList = list(FeatureList::auxins);
    // Exactly one entry is required, which also makes the front() below valid; none or several end
    // the detection.
    if (auxinList.size() != 1) {
        BOOST_THROW_EXCEPTION(QOException(
            "Unexpected number of AuxIn features: " + std::to_string(auxinList.size()) + ", 1 expected."));
    }
    auxinList.front().setCap("auxinchannels", 2);

    if (isFamily(device_family::kx2)) {
        applyKX2Rules();
    } else if (isFamily(device_family::jxr)) {
        applyJXRRules();
    } else {
        applyRQRules();
    }
    // Set before the callbacks are registered, so that device queries made during registration
    // pass checkDetection.
    featuresDetected_ = true;
    if (unitCalculator_) {
        unitCalculator_->registerDeviceCallbacks(unitDeviceModelOf(*this));
    }
}

// Each path is tried against the rules until one matches; paths that match none are ignored. The
// listing must give units in ascending order from 0 and each demodulator before its select nodes.
void Device::scanListing(const std::vector<std::string>& paths) {
    std::vector<boost::regex> expressions;
    expressions.reserve(std::size(scanRules));
    for (const auto& rule : scanRules) {
        // The serial is part of each expression, so nodes of another device do not match.
        expressions.emplace_back("\\/" + serial_ + rule.pattern, boost::regex::icase);
    }
    boost::smatch match;
    for (const auto& path : paths) {
        for (std::size_t r = 0; r < expressions.size(); ++r) {
            if (!boost::regex_match(path, match, expressions[r])) {
                continue;
            }
            const ScanRule& rule = scanRules[r];
            auto& entries = list(rule.list);
            const auto index = std::stoull(match[1].str());
            if (rule.action == ScanAction::append || rule.action == ScanAction::appendDemod) {
                // A gap, a repeated index or a wrong order all fail here: after units 0 and 1 the
                // next index must be 2.
                if (index != entries.size()) {
                    throwApi(rule.outOfOrderMessage);
                }
                FeatureCaps caps;
                if (rule.action == ScanAction::appendDemod) {
                    // Presets a fixed input and oscillator for each group of three: demodulator 4
                    // gets "fulldemod" 4 and 1 for both selects. A select node found later in the
                    // listing removes the matching preset.
                    caps.setCap("fulldemod", index);
                    caps.setCap("adcselect", index / 3);
                    caps.setCap("oscselect", index / 3);
                }
                entries.push_back(std::move(caps));
            } else {
                if (index >= entries.size()) {
                    throwApi(rule.outOfOrderMessage);
                }
                entries[index].removeCap(rule.action == ScanAction::freeInput ? "adcselect" : "oscselect");
            }
            break;
        }
    }
}

// The position in the list is the reference's index, so callers add reference 0 before reference
// 1.
void Device::addExternalReference(uint64_t demod) {
    FeatureCaps reference;
    reference.setCap("extrefdemod", demod);
    list(FeatureList::extrefs).push_back(std::move(reference));
}

// Does nothing when the unit does not exist, so rules can name units that a model may lack.
void Device::setCapIfPresent(FeatureList kind, std::size_t index, const std::string& capability,
                             uint64_t value) {
    auto& entries = list(kind);
    if (index < entries.size()) {
        entries[index].setCap(capability, value);
    }
}

// With 4 demodulators per modulator, modulators 0 and 1 get 0 and 4; with 3 they get 0 and 3.
void Device::setModulatorDemods(uint64_t demodsPerModulator) {
    auto& modulators = list(FeatureList::mods);
    for (std::size_t i = 0; i < modulators.size(); ++i) {
        modulators[i].setCap("moddemod", demodsPerModulator * i);
    }
}

// Needs the scanned lists, so it must run after scanListing.
void Device::addUnitOptions() {
    if (!list(FeatureList::aupolars).empty() || !list(FeatureList::aucarts).empty()) {
        options_.insert("AU");
    }
    if (!list(FeatureList::presets).empty()) {
        options_.insert("PRESET");
    }
}

void Device::applyKX2Rules() {
    // Exactly one of three names is added, and "RQK" takes precedence over the device type.
    // hasSigOutAmplitude tests for the exact name "DEMOD", so the other two do not restrict
    // outputs.
    if (options_.contains("RQK")) {
        options_.insert("DEMODRQ");
    } else if (deviceType_ == "KX2IS") {
        options_.insert("DEMODNORQIS");
    } else {
        options_.insert("DEMOD");
    }
    options_.insert({"KX2TA", "KX2CA"});
    setModulatorDemods(3);
    // Both outputs must exist before either is tied to a demodulator, so a model with one output
    // gets no "sigoutdemod" from here.
    if (list(FeatureList::sigouts).size() >= 2) {
        setCapIfPresent(FeatureList::sigouts, 0, "sigoutdemod", 6);
        setCapIfPresent(FeatureList::sigouts, 1, "sigoutdemod", 7);
    }
    addUnitOptions();
    auto& demodList = list(FeatureList::demods);
    // The scan would preset oscillator 2 for both demodulators (6 / 3 and 7 / 3). They are fixed
    // to 6 and 7 instead, even if select nodes had removed the preset.
    if (deviceType_ == "KX2IS" && demodList.size() >= 8) {
        demodList[6].setCap("oscselect", 6);
        demodList[7].setCap("oscselect", 7);
    } else if (deviceType_ == "KX2LI" && demodList.size() >= 6) {
        // The two external-reference demodulators have no nodes of their own.
        for (uint64_t channel = 0; channel < 2; ++channel) {
            // These entries get no "fulldemod", so the run of full demodulators ends before them.
            // Channel 0 becomes I/O channel 6 with oscillator and input 0, channel 1 becomes 7
            // with oscillator and input 1.
            FeatureCaps demod;
            demod.setCap("iochannel", 6 + channel);
            demod.setCap("extrefchannel", channel);
            demod.setCap("oscselect", channel);
            demod.setCap("adcselect", channel);
            demodList.push_back(std::move(demod));
            addExternalReference(6 + channel);
        }
    }
    // No scan rule fills these two lists, so they grow from empty to two entries without
    // capabilities.
    list(FeatureList::tamps).resize(list(FeatureList::tamps).size() + 2);
    list(FeatureList::camps).resize(list(FeatureList::camps).size() + 2);
}

void Device::applyJXRRules() {
    options_.insert("WEB");
    if (options_.contains("FF")) {
        options_.insert("JXRDEBUG");
    }
    if (deviceType_ == "JXRAWG") {
        options_.insert("AWG");
    }
    auto& demodList = list(FeatureList::demods);
    if (options_.contains("RQ")) {
        options_.insert("DEMODRQ");
    } else {
        options_.insert("DEMOD");
        // Replaces the scan's groups of three by groups of four: demodulators 0 to 3 get
        // oscillator 0, 4 to 7 get oscillator 1. With "RQ" the scanned state stands, including
        // removed presets.
        for (std::size_t i = 0; i < demodList.size(); ++i) {
            demodList[i].setCap("oscselect", i / 4);
        }
    }
    if (options_.contains("PID")) {
        options_.insert("PLLJXR");
    }
    features_.insert("IP");
    setModulatorDemods(4);
    // Added whatever the number of demodulators, so externalReferenceCount gives 2 for this
    // family.
    addExternalReference(3);
    addExternalReference(7);
    // Demodulators 3 and 7 keep their "fulldemod", so they count both as full demodulators and as
    // reference channels.
    if (demodList.size() >= 8) {
        demodList[3].setCap("extrefchannel", 0);
        demodList[3].setCap("iochannel", 3);
        demodList[7].setCap("extrefchannel", 1);
        demodList[7].setCap("iochannel", 7);
    }
    if (list(FeatureList::sigouts).size() >= 2) {
        setCapIfPresent(FeatureList::sigouts, 0, "sigoutdemod", 3);
        setCapIfPresent(FeatureList::sigouts, 1, "sigoutdemod", 7);
    }
    addUnitOptions();
    // Sources have no nodes that the scan reads; four are added once the listing shows at least
    // one AWG.
    if (!list(FeatureList::awgs).empty()) {
        list(FeatureList::awgsrcs).resize(list(FeatureList::awgsrcs).size() + 4);
    }
}

void Device::applyRQRules() {
    options_.insert("WEB");
    if (options_.contains("FF")) {
        options_.insert("RQDEBUG");
    }
    auto& demodList = list(FeatureList::demods);
    // Either option leaves the oscillator presets as the scan left them.
    if (options_.contains("RQ") || options_.contains("MD")) {
        options_.insert("DEMODRQ");
    } else {
        options_.insert("DEMODNOMD");
        for (std::size_t i = 0; i < demodList.size(); ++i) {
            // Groups of two here: demodulators 0 and 1 get oscillator 0, 2 and 3 get oscillator 1.
            demodList[i].setCap("oscselect", i / 2);
        }
    }
    if (deviceType_ == "RQIA") {
        options_.insert("IA");
    }
    if (options_.contains("PID")) {
        options_.insert("PLLJXR");
    }
    features_.insert({"IP", "DIFFOUT"});
    setModulatorDemods(4);
    addExternalReference(1);
    addExternalReference(3);
    // Two demodulators are enough for reference channel 0; channel 1 and both I/O channels need
    // four.
    if (demodList.size() >= 2) {
        demodList[1].setCap("extrefchannel", 0);
    }
    if (demodList.size() >= 4) {
        demodList[1].setCap("iochannel", 1);
        demodList[3].setCap("extrefchannel", 1);
        demodList[3].setCap("iochannel", 3);
    }
    // Only output 0 is tied to a demodulator in this family. These rules never add "DEMOD", so
    // hasSigOutAmplitude applies the tie just when the instrument itself reports that option.
    setCapIfPresent(FeatureList::sigouts, 0, "sigoutdemod", 1);
    addUnitOptions();
}

}  // namespace kelvor
