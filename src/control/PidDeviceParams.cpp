/*
 * Supplies the device-dependent constants and signal codes for PID loops. setDeviceType matches
 * the type name to one of four constant sets and copies that set into the object. The two signal
 * type functions are independent of that object: they look up a device type and index in fixed
 * tables, built on first use. Unknown device types and missing table entries raise QOException.
 */
#include "control/PidDeviceParams.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <utility>
#include <vector>

#include "base/Exception.hpp"
#include "base/Logging.hpp"

namespace kelvor::control {

namespace {

// The constants below are initialised by position, so their values must follow this declaration
// order. Two swapped doubles would still compile.
struct FamilyConstants {
    double filteredInputDelay, filteredInputBandwidth, filteredOutputDelay, filteredOutputBandwidth,
        inputDelay, frequencyInputDelay, demodulatorDelay, outputDelay, oscillatorOutputDelay,
        maxDerivativeBandwidth, pidDelay, maxPidRate, maxFrequency;
    bool inputScalingApplies, phaseSignInverted;
    int64_t signalInputCount, currentInputCount;
};

constexpr FamilyConstants kJxr{1e-6,   100000.0, 1.1e-6, 7000000.0,  2e-7,       2e-8, 1.2e-6, 2e-7, 1.6e-7,
                               14000000.0, 0.0,  14062500.0, 600000000.0, true, true, 2,    0};
constexpr FamilyConstants kRq{6e-7,      5000000.0,          1.7e-6,     200000.0,  2.3e-7,
                              5.5e-8,    7.2e-7,             1.4e-6,     3.1e-7,    4280000.0,
                              4.666666666666667e-7, 1071428.5714285714, 5000000.0, true,     true,
                              1,         1};
constexpr FamilyConstants kKx2Pll{4.89e-6,  100000.0, 1.1e-6, 200000.0, 1.01e-7,
                                  2.4e-8,   1.533e-6, 2e-6,   2e-7,     1000000.0,
                                  3.014285714285714e-7, 1842105.2631578948, 50000000.0, false, false,
                                  2,        0};
constexpr FamilyConstants kKx2{1e-6,  100000.0, 1.1e-6, 200000.0, 2e-7,   2.4e-8,     4.8e-6, 2e-6, 3e-7,
                               1000000.0, 4e-6, 426000.0, 50000000.0, false, true, 2, 0};

std::string upper(std::string text) {
    // The parameter is unsigned char because std::toupper is undefined for negative values other
    // than EOF, which a plain char may hold.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

using SignalTable = std::map<std::pair<std::string, int64_t>, int64_t>;

void addRow(SignalTable& table, std::initializer_list<const char*> types,
            std::initializer_list<std::pair<int64_t, int64_t>> entries) {
    for (const char* type : types) {
        for (const auto& [index, value] : entries) {
            // Assignment lets a later row replace an earlier entry with the same type and index.
            table[{type, index}] = value;
        }
    }
}

const SignalTable& inputTable() {
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid; initialisation of a local static is thread-safe.
    static const SignalTable table = [] {
        SignalTable t;
        addRow(t, {"JXRLI", "RQLI", "RQIA"}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}, {5, 2}, {6, 8}, {7, 9}});
        addRow(t, {"KX2LI", "KX2IS"},
               {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}, {5, 2}, {6, 3}, {7, 4}, {8, 5}, {9, 6}, {10, 7}});
        // This type accepts index 3 alone as input; other indices raise in lookUp.
        addRow(t, {kKx2PllType}, {{3, 0}});
        return t;
    }();
    return table;
}

const SignalTable& outputTable() {
    static const SignalTable table = [] {
        SignalTable t;
        // The gaps in the indices matter: index 4 has no entry here and is refused. Indices 1 and
        // 11 exist for JXRLI but not for the RQ types in the next row.
        addRow(t, {"JXRLI"}, {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {5, 3}, {7, 4}, {11, 0}});
        addRow(t, {"RQLI", "RQIA"}, {{0, 0}, {2, 1}, {3, 2}, {5, 3}, {7, 4}});
        addRow(t, {"KX2LI", "KX2IS"}, {{0, 0}, {1, 0}, {2, 1}, {3, 3}, {4, 5}});
        addRow(t, {kKx2PllType}, {{0, 1}});
        return t;
    }();
    return table;
}

int64_t lookUp(const SignalTable& table, const std::string& deviceType, int64_t index, const char* kind) {
    // find keeps a missing entry apart from a stored 0, which is a valid code in both tables. Keys
    // match exactly, including case, so the device type must be spelled as in the tables.
    const auto found = table.find({deviceType, index});
    if (found == table.end()) {
        BOOST_THROW_EXCEPTION(QOException(std::string("Invalid or not yet supported pid ") + kind +
                                          " signal index " + std::to_string(index) + " for device type " +
                                          deviceType + "."));
    }
    return found->second;
}

}  // namespace

bool equalsIgnoringCase(const std::string& text, const std::string& other) {
    return upper(text) == upper(other);
}

bool startsWithIgnoringCase(const std::string& text, const std::string& prefix) {
    // Starting rfind at position 0 tests the beginning of the text only, without searching the
    // rest. An empty prefix matches any text.
    return upper(text).rfind(upper(prefix), 0) == 0;
}

void DeviceParams::setDeviceType(const std::string& type) {
    deviceType = type;
    // The order of the tests decides the family. The exact comparison with kKx2PllType precedes
    // the KX2 prefix test, so that a type sharing that prefix can still get its own constants. The
    // JXR and RQ prefixes must be in upper case, while the other names match in any case.
    const FamilyConstants* family = nullptr;
    if (type.rfind("JXR", 0) == 0) {
        family = &kJxr;
    } else if (type.rfind("RQ", 0) == 0) {
        family = &kRq;
    } else if (equalsIgnoringCase(type, kKx2PllType)) {
        family = &kKx2Pll;
    } else if (startsWithIgnoringCase(type, "KX2") || equalsIgnoringCase(type, "DEFAULT")) {
        family = &kKx2;
    } else {
        QO_LOG(logging::error) << "Device has unknown device type '" << type << "'.";
        BOOST_THROW_EXCEPTION(QOException("Unknown device type."));
    }
    // Overwrites the fields listed here, so adjusted values must be set again after a change of
    // type. A constant added to FamilyConstants takes effect only once it is copied here too.
    const FamilyConstants& f = *family;
    filteredInputDelay = f.filteredInputDelay;
    filteredInputBandwidth = f.filteredInputBandwidth;
    filteredOutputDelay = f.filteredOutputDelay;
    filteredOutputBandwidth = f.filteredOutputBandwidth;
    inputDelay = f.inputDelay;
    frequencyInputDelay = f.frequencyInputDelay;
    demodulatorDelay = f.demodulatorDelay;
    outputDelay = f.outputDelay;
    oscillatorOutputDelay = f.oscillatorOutputDelay;
    maxDerivativeBandwidth = f.maxDerivativeBandwidth;
    pidDelay = f.pidDelay;
    maxPidRate = f.maxPidRate;
    maxFrequency = f.maxFrequency;
    inputScalingApplies = f.inputScalingApplies;
    phaseSignInverted = f.phaseSignInverted;
    signalInputCount = f.signalInputCount;
    currentInputCount = f.currentInputCount;
}

int64_t pidInputSignalType(const std::string& deviceType, int64_t index) {
    return lookUp(inputTable(), deviceType, index, "input");
}

int64_t pidOutputSignalType(const std::string& deviceType, int64_t index) {
    return lookUp(outputTable(), deviceType, index, "output");
}

}  // namespace kelvor::control
