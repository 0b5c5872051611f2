#pragma once

#include "model/DynamicUnit.hpp"
#include "base/PathSignalPair.hpp"
#include "model/UnitDeviceModel.hpp"
#include "model/UnitRatio.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace kelvor {

class PathIndexMap;
class SignalProps;

// One device setting or "/local/" scaling unit that a unit depends on, with its current value.
// An empty path is a value fixed at registration (a demodulator's built-in input).
template <typename T>
struct TrackedSource {
    std::string path;
    T value{};
};
template <typename T>
using TrackedSources = std::vector<std::shared_ptr<TrackedSource<T>>>;
using SourceValue = std::variant<int64_t, double, std::string>;

// The session services the unit calculator reaches beyond its signal properties.
struct UnitCalculatorLinks {
    // Writes true to "/local/unitchange": the pulse that makes plots and displays ask for units again.
    std::function<void()> pulseUnitChange;
    // The built path-index map of the configuration key "scope-signal-select".
    std::function<const PathIndexMap&()> scopeSignalMap;
    // True when "/local/pids/<pid>/tc" is shown and reads 1: the PID gains are then time constants.
    std::function<bool(uint64_t pid)> pidUsesTimeConstant;
};

// The physical unit of every signal, computed from the instrument's current input selections and the
// user's scaling units. Units are never cached: each query computes from the tracked values.
class UnitCalculator {
public:
    static constexpr int kMaxDepth = 5;

    UnitCalculator(SignalProps& signalProps, UnitCalculatorLinks links);

    // Builds the tracked values of an instrument whose features are known.
    void registerDeviceCallbacks(const UnitDeviceModel& device);
    bool isRegistered() const { return registered_; }
    // Where the session-local parameters join: each tracked path becomes a parameter of the value's kind
    // starting from this value, and its change callback hands the new value to onChangeSource.
    std::vector<std::pair<std::string, SourceValue>> trackedPaths() const;

    // A tracked value changed: stores it and pulses "/local/unitchange". False for paths nobody tracks,
    // for values of the wrong kind and for scaling units holding "$" (refused: they would be read as
    // templates). Several sources may share one path; all take the value.
    bool onChangeSource(const std::string& path, const SourceValue& value);

    // The unit of a selector ("DEMOD", "AUCART" ...) and instance index multiplied into out. A unit text
    // with "${sourceUnit}" is the calculated unit inserted into that text. False for unknown selectors.
    bool calculateUnit(const std::string& unitText, const std::string& selector, uint64_t index,
                       DynamicUnit& out);
    DynamicUnit getExplicitUnit(const std::string& selector, uint64_t index);
    DynamicUnit getSignalUnit(const PathSignalPair& pair);
    // True for a selector whose unit follows the instrument's settings or the user's scaling units (not
    // "RAW", "LITERAL", "EMPTY" or none): a field that shows such a unit asks again at each unit change.
    static bool followsSettings(const std::string& selector);
    // A PID gain's unit as the page shows it (gainUnitHtml of the PID's output and input units); "s" for I
    // and D in time-constant form; empty before registration or for a PID the instrument lacks.
    std::string pidGainUnitHtml(uint64_t pid, GainTime time);

    void calculateBaseUnit(uint64_t input, DynamicUnit& unit);
    void calculateDemodUnit(uint64_t demod, DynamicUnit& unit);
    void calculateAuxOutUnit(uint64_t auxout, DynamicUnit& unit);
    void calculateAuxOutScaleUnit(uint64_t auxout, DynamicUnit& unit);
    void calculateScopeUnit(uint64_t channel, DynamicUnit& unit);
    void calculateScopeTriggerUnit(uint64_t channel, DynamicUnit& unit);
    void calculateInputPWAUnit(uint64_t pwa, DynamicUnit& unit);
    void calculateOutputPWAUnit(uint64_t pwa, DynamicUnit& unit);
    void calculateBoxcarUnit(uint64_t boxcar, DynamicUnit& unit);
    void calculatePidInputUnit(uint64_t pid, DynamicUnit& unit);
    void calculatePidOutputUnit(uint64_t pid, DynamicUnit& unit);
    void calculatePidPUnit(uint64_t pid, DynamicUnit& unit);
    void calculatePidIUnit(uint64_t pid, DynamicUnit& unit);
    void calculatePidDUnit(uint64_t pid, DynamicUnit& unit);
    void calculatePidDutGainUnit(uint64_t pid, DynamicUnit& unit);
    void calculatePidLimitTcUnit(uint64_t pid, DynamicUnit& unit);
    void calculateImpM1Unit(uint64_t imp, DynamicUnit& unit);
    void calculateImpM2Unit(uint64_t imp, DynamicUnit& unit);
    void calculateAUCartesianUnit(uint64_t au, DynamicUnit& unit, int depth);
    void calculateAUPolarUnit(uint64_t au, DynamicUnit& unit, int depth);

private:
    // The operands, coefficients, scaling units and scales of one kind of arithmetic unit.
    struct ArithmeticSources {
        TrackedSources<int64_t> modes;
        TrackedSources<int64_t> demodSelects[2];
        TrackedSources<int64_t> values[2];
        TrackedSources<int64_t> coeffs[2];
        TrackedSources<std::string> scalingUnits[2];
        TrackedSources<double> scales[2];
    };
    enum class AUKind { cartesian, polar };
    struct PidGainUnits {
        DynamicUnit in;
        DynamicUnit out;
        bool timeConstant = false;
    };

    using SelectRule = void (UnitCalculator::*)(uint64_t, DynamicUnit&);

    template <typename T>
    void track(TrackedSources<T>& list, std::string path, T initial);
    void registerArithmeticUnits(AUKind kind, const std::string& serial, uint32_t count);
    void registerInputUnits(const UnitDeviceModel& device);
    bool isJxrOrRq() const;
    // Applies the next rule to the index that entry `index` of a select list holds.
    void followSelect(const TrackedSources<int64_t>& selects, uint64_t index, DynamicUnit& unit,
                      SelectRule next, const std::string& outOfRange);
    void calculateScopeSelectUnit(uint64_t select, DynamicUnit& unit, const char* pathText);
    bool calculatePidInOutUnits(uint64_t pid, const DynamicUnit& unit, PidGainUnits& gains);
    void calculateImpUnit(uint64_t imp, DynamicUnit& unit, int parameter);
    bool calculateArithmeticOperand(AUKind kind, uint64_t au, int operand, int depth, DynamicUnit& unit);
    void calculateArithmeticUnit(AUKind kind, uint64_t au, DynamicUnit& unit, int depth);

    SignalProps& signalProps_;
    UnitCalculatorLinks links_;
    DeviceFamily family_ = DeviceFamily::other;
    std::string deviceType_;
    uint32_t pidCount_ = 0;
    bool registered_ = false;
    // Nesting of scope inputs that select scope signals again.
    int scopeDepth_ = 0;
    std::multimap<std::string,
                  std::variant<TrackedSource<int64_t>*, TrackedSource<double>*, TrackedSource<std::string>*>>
        byPath_;

    TrackedSources<std::string> inputUnits_;
    std::vector<uint64_t> auxInChannelInputs_;
    TrackedSources<int64_t> demodAdcSelects_;
    TrackedSources<int64_t> scopeInputSelects_;
    TrackedSources<int64_t> scopeTriggerChannels_;
    TrackedSources<int64_t> inputPwaInputSelects_;
    TrackedSources<int64_t> boxcarInputSelects_;
    TrackedSources<int64_t> outputPwaInputSelects_;
    TrackedSources<int64_t> pidInputs_;
    TrackedSources<int64_t> pidInputChannels_;
    TrackedSources<int64_t> pidOutputs_;
    ArithmeticSources auCart_;
    ArithmeticSources auPolar_;
    TrackedSources<int64_t> auxOutDemodSelects_;
    TrackedSources<int64_t> auxOutOutputSelects_;
    TrackedSources<int64_t> impModels_;
};

// Unit texts of the page in plain form: "V&#178;" becomes "V^2", "&#8486;" "Ohm".
std::string htmlToPlainText(std::string text);

}  // namespace kelvor
