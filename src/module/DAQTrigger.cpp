/*
 * Turns the elements of polled events into queued trigger events. createTrigger picks a class from
 * the node's value type and the settings' type, and detect then walks each event in order through
 * forEachElement, or sample by sample for scope shots. Filtered kinds run each value through the
 * low-pass filter into crossEdge or crossPulse, while unfiltered kinds compare an element with the
 * one before it. Both share the start delay, the hold-off and lastTriggerTime_, which the firing
 * step sets before the event is queued. State persists from one detect call to the next, so events
 * must arrive in time order.
 */
#include "module/DAQTrigger.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "base/Exception.hpp"
#include "client/QOAPIException.hpp"
#include "client/QOEvent.hpp"
#include "module/TriggerSignal.hpp"
#include "node/ScopeWave.hpp"

namespace kelvor {

namespace {

// Hold-off and start delay in whole ticks, truncated toward zero.
int64_t ticksOf(double seconds, double clockPeriod) {
    return static_cast<int64_t>(seconds / clockPeriod);
}

// The second argument is a mask, not a bit index: an edge setting of 3 satisfies both hasBit(edge,
// 1) and hasBit(edge, 2), so it selects both directions.
bool hasBit(int64_t bits, int64_t bit) {
    return (bits & bit) != 0;
}

// A condition becoming true is a rising edge (edge bit 0), ceasing to be true a falling one (bit 1).
bool conditionEdge(int64_t edge, bool now, bool before) {
    return (hasBit(edge, 1) && now && !before) || (hasBit(edge, 2) && !now && before);
}

// Calls f(t, element) for every element of the event in order until f returns false. The node sample types
// share the event records' layouts; plain numbers (value types 1 and 2) carry no time and take the
// module's.
template <typename T, typename F>
void forEachElement(const QOEvent& event, int64_t moduleTime, F f) {
    // Copies into a local object, so event.data need not be aligned for the element type. The
    // stride is the size of the target, which is why each caller must pass exactly the record type
    // the event holds.
    const auto read = [&event](std::size_t i, auto& into) {
        std::memcpy(&into, event.data + i * sizeof(into), sizeof(into));
    };
    if constexpr (std::is_same_v<T, double> || std::is_same_v<T, long long>) {
        // One T serves two value types here. The stamped records have another size than the plain
        // numbers, so picking the wrong branch would misread the elements, not just lose their
        // times.
        const bool stamped = event.valueType == QO_VALUE_TYPE_DOUBLE_TS || event.valueType == QO_VALUE_TYPE_INTEGER_TS;
        using Stamped = std::conditional_t<std::is_same_v<T, double>, CoreDouble, CoreInteger>;
        for (std::size_t i = 0; i < event.count; ++i) {
            if (stamped) {
                Stamped element;
                read(i, element);
                if (!f(static_cast<int64_t>(element.timestamp), static_cast<double>(element.value))) {
                    return;
                }
            } else {
                T element;
                read(i, element);
                // All plain numbers of one event share moduleTime. Since the hold-off needs a
                // strictly later time, at most one of them can fire per event.
                if (!f(moduleTime, static_cast<double>(element))) {
                    return;
                }
            }
        }
    } else {
        // Elements are addressed in steps of sizeof(T), so a sample type that grew on one side
        // alone would shift everything after the first element. This stops the build instead.
        static_assert(sizeof(T) == sizeof(QODemodSample) || sizeof(T) == sizeof(QOImpedanceSample) ||
                      sizeof(T) == sizeof(QOAuxInSample) || sizeof(T) == sizeof(QODIOSample));
        for (std::size_t i = 0; i < event.count; ++i) {
            T element;
            read(i, element);
            if (!f(static_cast<int64_t>(element.timestamp), element)) {
                return;
            }
        }
    }
}

static_assert(sizeof(CoreCounterSample) == sizeof(QOCounterSample) && sizeof(qoDioSample) == sizeof(QODIOSample));

uint32_t triggerBitsOf(const qoDemodSample& sample) {
    return sample.trigger;
}
uint32_t triggerBitsOf(const CoreImpedanceSample& sample) {
    return sample.trigger;
}
uint32_t triggerBitsOf(const CoreCounterSample& sample) {
    return sample.id;
}
// Exact overloads win over this template, so it catches numbers and the samples without trigger
// lines. A new sample type that has trigger bits needs its own overload, or its events silently
// carry 0. digitalBitsOf has no such fallback and fails to compile instead.
template <typename T>
uint32_t triggerBitsOf(const T&) {
    return 0;
}

uint32_t digitalBitsOf(const qoDemodSample& sample) {
    return sample.bits;
}
uint32_t digitalBitsOf(const CoreImpedanceSample& sample) {
    return sample.flags;
}
uint32_t digitalBitsOf(const qoDioSample& sample) {
    return sample.bits;
}

// Appends a fired event; unfiltered kinds then stop reading the event once the limit is reached.
bool queueAndContinue(std::deque<TriggerEvent>& queue, TriggerEvent event, bool endless, uint64_t limit) {
    queue.push_back(event);
    // The size is taken after the push and includes what earlier calls left in the queue. With a
    // limit of 3, the push that makes the third entry returns false and ends the walk.
    return endless || queue.size() < limit;
}

// Edge, pulse and the tracking kinds (value types 1, 2, 3, 5, 32, 33, 68).
template <typename T>
class qoFilteredKind : public qoFilteredTrigger {
public:
    qoFilteredKind(double clockPeriod, TriggerSettings* settings, Rule rule)
        : qoFilteredTrigger(clockPeriod, settings), rule_(rule) {}

    void detect(const QOEvent& event, std::deque<TriggerEvent>& queue, uint64_t recordLimit,
                int64_t moduleTime) override {
        forEachElement<T>(event, moduleTime, [&](int64_t t, const auto& element) {
            // processSample comes first and the walk never stops early, because filter, thresholds
            // and hold-off must see each sample even when nothing more may be queued. valueOf is
            // evaluated before it, so an illegal source raises before the sample touches any
            // state.
            if (processSample(rule_, t, valueOf(element)) &&
                (settings().endless || queue.size() <= recordLimit)) {
                // The queued time is the interpolated crossing, which can lie before t, while the
                // trigger bits come from the sample that completed the crossing.
                queue.push_back({lastTriggerTime_, triggerBitsOf(element)});
            }
            return true;
        });
    }

private:
    double valueOf(double value) const { return value; }
    double valueOf(const qoDemodSample& sample) const { return getDemodSampleValue(sample); }
    double valueOf(const qoAuxInSample& sample) const { return getAuxInSampleValue(sample); }
    double valueOf(const CoreImpedanceSample& sample) const { return getImpedanceSampleValue(sample); }

    const Rule rule_;
};

// This and the next three classes only fix the rule. Scope waves have a specialisation of this one
// below that bypasses the filter.
template <typename T>
class qoAnalogTrigger : public qoFilteredKind<T> {
public:
    qoAnalogTrigger(double clockPeriod, TriggerSettings* settings)
        : qoFilteredKind<T>(clockPeriod, settings, qoFilteredTrigger::Rule::edge) {}
};
template <typename T>
class qoPulseTrigger : public qoFilteredKind<T> {
public:
    qoPulseTrigger(double clockPeriod, TriggerSettings* settings)
        : qoFilteredKind<T>(clockPeriod, settings, qoFilteredTrigger::Rule::pulse) {}
};
template <typename T>
class qoTrackingEdgeTrigger : public qoFilteredKind<T> {
public:
    qoTrackingEdgeTrigger(double clockPeriod, TriggerSettings* settings)
        : qoFilteredKind<T>(clockPeriod, settings, qoFilteredTrigger::Rule::trackingEdge) {}
};
template <typename T>
class qoTrackingPulseTrigger : public qoFilteredKind<T> {
public:
    qoTrackingPulseTrigger(double clockPeriod, TriggerSettings* settings)
        : qoFilteredKind<T>(clockPeriod, settings, qoFilteredTrigger::Rule::trackingPulse) {}
};

// Edges of scope shots, sample by sample, unfiltered.
template <>
class qoAnalogTrigger<qoScopeWave> : public qoFilteredTrigger {
public:
    using qoFilteredTrigger::qoFilteredTrigger;

    void detect(const QOEvent& event, std::deque<TriggerEvent>& queue, uint64_t recordLimit,
                int64_t /*moduleTime*/) override {
        const qoScopeWave wave = event.valueType == QO_VALUE_TYPE_SCOPE_WAVE_OLD
                                     ? qoScopeWave(event)
                                     : qoScopeWave(event, clockPeriod());
        // Counted from the wave's first sample, on the device's time line.
        const int64_t step = ticksOf(wave.dt, clockPeriod());
        const auto first = static_cast<int64_t>(wave.firstSampleTimestamp);
        for (std::size_t j = 0; j < wave.data16.size(); ++j) {
            // With a first timestamp of 1000 and a step of 4 ticks, sample 3 lies at 1012.
            const int64_t t = first + static_cast<int64_t>(j) * step;
            const double v = wave.data16[j];
            // Raw samples feed the search here, as there is no filtered signal for this kind. No
            // edge is looked for meanwhile, so a search also holds back the start delay.
            if (settings().findLevel) {
                updateLevelSearch(t, v);
            } else if (processEdge(t, v) && !queueAndContinue(queue, {lastTriggerTime_, 0}, settings().endless,
                                                               recordLimit)) {
                return;
            }
        }
    }
};

// The kinds without filter and level: `Derived` reads each element's value and applies its rule.
template <typename Derived, typename T, typename Value>
class qoUnfilteredKind : public qoTrigger {
public:
    using qoTrigger::qoTrigger;

    void detect(const QOEvent& event, std::deque<TriggerEvent>& queue, uint64_t recordLimit,
                int64_t moduleTime) override {
        // Valid only because Derived inherits from this very instantiation. It reaches process and
        // readValue without virtual calls.
        auto& self = static_cast<Derived&>(*this);
        forEachElement<T>(event, moduleTime, [&](int64_t t, const auto& element) {
            // These rules have no level, so a search is answered at once and foundLevel() and
            // foundHysteresis() keep their initial 0.0. Elements read meanwhile are not
            // remembered.
            if (settings().findLevel) {
                levelFound_ = true;
                return true;
            }
            // Elements within the start delay never reach process, so they do not become
            // previous_. The first one after the delay has nothing to be compared with and, for
            // rules that need a predecessor, only primes the state.
            if (startDelayPassed(t) && self.process(t, self.readValue(element))) {
                return queueAndContinue(queue, {lastTriggerTime_, triggerBitsOf(element)}, settings().endless,
                                        recordLimit);
            }
            return true;
        });
    }

protected:
    // Stores the element's value for the next one.
    bool remember(bool fired, Value value) {
        // The callers' argument, including fireAfterHoldoff, is evaluated before this store, so
        // the rule still sees the old value. Storing happens whether or not it fired; otherwise
        // the next comparison would use a stale element.
        previous_ = value;
        havePrevious_ = true;
        return fired;
    }

    bool havePrevious_ = false;
    Value previous_{};
};

template <typename T>
class qoChangeTrigger : public qoUnfilteredKind<qoChangeTrigger<T>, T, double> {
public:
    using qoUnfilteredKind<qoChangeTrigger<T>, T, double>::qoUnfilteredKind;

    double readValue(double value) const { return value; }
    bool process(int64_t t, double x) {
        const int64_t edge = this->settings().edge;
        // Equal values are no candidate in either direction: with edge 1 the series 5, 5, 7, 6
        // fires only at 7, with edge 3 also at 6, hold-off permitting.
        const bool candidate = this->havePrevious_ && ((x > this->previous_ && hasBit(edge, 1)) ||
                                                       (x < this->previous_ && hasBit(edge, 2)));
        return this->remember(candidate && this->fireAfterHoldoff(t), x);
    }
};

template <typename T>
class qoDigitalTrigger : public qoUnfilteredKind<qoDigitalTrigger<T>, T, uint32_t> {
public:
    using qoUnfilteredKind<qoDigitalTrigger<T>, T, uint32_t>::qoUnfilteredKind;

    uint32_t readValue(const T& element) const { return digitalBitsOf(element); }
    bool process(int64_t t, uint32_t b) {
        const TriggerSettings& s = this->settings();
        const uint32_t mask = s.bitMask;
        // Requested bits outside the mask are dropped, since a masked sample could never match
        // them. With mask 0b0110 and bits 0b0010, a change from 0b0000 to 0b1010 is a rising
        // match, because bit 3 is ignored.
        const uint32_t pattern = static_cast<uint32_t>(s.bits) & mask;
        const bool candidate =
            this->havePrevious_ && conditionEdge(s.edge, (b & mask) == pattern, (this->previous_ & mask) == pattern);
        // The unmasked word is stored, so after a change of mask or pattern both the old and the
        // new element are judged by the new settings.
        return this->remember(candidate && this->fireAfterHoldoff(t), b);
    }
};

// All selected trigger lines becoming set (rising) or ceasing to be all set (falling).
template <typename T>
class qoHWTrigger : public qoUnfilteredKind<qoHWTrigger<T>, T, uint32_t> {
public:
    using qoUnfilteredKind<qoHWTrigger<T>, T, uint32_t>::qoUnfilteredKind;

    uint32_t readValue(const T& element) const { return triggerBitsOf(element); }
    bool process(int64_t t, uint32_t b) {
        const TriggerSettings& s = this->settings();
        const auto lines = static_cast<uint32_t>(s.hwTrigSource);
        const uint32_t m = b & lines;
        const bool candidate = this->havePrevious_ && conditionEdge(s.edge, m == lines, this->previous_ == lines);
        return this->remember(candidate && this->fireAfterHoldoff(t), m);
    }
};

template <typename T>
class qoEventCountTrigger : public qoUnfilteredKind<qoEventCountTrigger<T>, T, uint32_t> {
public:
    using qoUnfilteredKind<qoEventCountTrigger<T>, T, uint32_t>::qoUnfilteredKind;

    uint32_t readValue(const T& element) const { return static_cast<uint32_t>(element.counter); }
    bool process(int64_t t, uint32_t n) {
        const int64_t mode = this->settings().eventCountMode;
        // Mode 1 makes each sample a candidate, even the first. Mode 2 needs a predecessor and a
        // strictly larger count, so a counter that drops back does not fire at that step, and
        // counting goes on from the lower value. Other modes never fire.
        const bool candidate = mode == 1 || (mode == 2 && this->havePrevious_ && n > this->previous_);
        return this->remember(candidate && this->fireAfterHoldoff(t), n);
    }
};

// A null result means only that the type is not one of the filtered kinds; sampleKind then goes on
// to try its others.
template <typename T>
std::shared_ptr<qoTrigger> analogKind(int64_t type, double clockPeriod, TriggerSettings* settings) {
    switch (type) {
        case 1:
            return std::make_shared<qoAnalogTrigger<T>>(clockPeriod, settings);
        case 3:
            return std::make_shared<qoPulseTrigger<T>>(clockPeriod, settings);
        case 4:
            return std::make_shared<qoTrackingEdgeTrigger<T>>(clockPeriod, settings);
        case 7:
            return std::make_shared<qoTrackingPulseTrigger<T>>(clockPeriod, settings);
        default:
            return nullptr;
    }
}

template <typename T>
std::shared_ptr<qoTrigger> sampleKind(int64_t type, double clockPeriod, TriggerSettings* settings) {
    if (auto analog = analogKind<T>(type, clockPeriod, settings)) {
        return analog;
    }
    // Must be resolved at compile time: digitalBitsOf has no overload for qoAuxInSample, so merely
    // instantiating the digital kind for it would not build.
    if constexpr (!std::is_same_v<T, qoAuxInSample>) {
        if (type == 2) {
            return std::make_shared<qoDigitalTrigger<T>>(clockPeriod, settings);
        }
        if (type == 6) {
            return std::make_shared<qoHWTrigger<T>>(clockPeriod, settings);
        }
    }
    return nullptr;
}

template <typename T>
std::shared_ptr<qoTrigger> numberKind(int64_t type, double clockPeriod, TriggerSettings* settings) {
    if (type == 1) {
        return std::make_shared<qoAnalogTrigger<T>>(clockPeriod, settings);
    }
    if (type == 5) {
        return std::make_shared<qoChangeTrigger<T>>(clockPeriod, settings);
    }
    return nullptr;
}

// Has three outcomes: a trigger, null for a known value type that does not trigger with this type,
// or an exception for an unknown value type. The type is read only here, so a later change of it
// needs a new trigger object.
std::shared_ptr<qoTrigger> kindFor(uint32_t valueType, int64_t type, double clockPeriod,
                                   TriggerSettings* settings) {
    switch (valueType) {
        case QO_VALUE_TYPE_DOUBLE:
        case QO_VALUE_TYPE_DOUBLE_TS:
            return numberKind<double>(type, clockPeriod, settings);
        case QO_VALUE_TYPE_INTEGER:
        case QO_VALUE_TYPE_INTEGER_TS:
            return numberKind<long long>(type, clockPeriod, settings);
        case QO_VALUE_TYPE_DEMOD_SAMPLE:
            return sampleKind<qoDemodSample>(type, clockPeriod, settings);
        case QO_VALUE_TYPE_IMPEDANCE_SAMPLE:
            return sampleKind<CoreImpedanceSample>(type, clockPeriod, settings);
        case QO_VALUE_TYPE_AUXIN_SAMPLE:
            return sampleKind<qoAuxInSample>(type, clockPeriod, settings);
        case QO_VALUE_TYPE_SCOPE_WAVE_OLD:
        case QO_VALUE_TYPE_SCOPE_WAVE:
        case QO_VALUE_TYPE_SCOPE_WAVE_EX:
            return type == 1 ? std::make_shared<qoAnalogTrigger<qoScopeWave>>(clockPeriod, settings) : nullptr;
        case QO_VALUE_TYPE_DIO_SAMPLE:
            return type == 2 ? std::make_shared<qoDigitalTrigger<qoDioSample>>(clockPeriod, settings) : nullptr;
        case QO_VALUE_TYPE_CNT_SAMPLE:
            return type == 8 ? std::make_shared<qoEventCountTrigger<CoreCounterSample>>(clockPeriod, settings)
                             : nullptr;
        // Listed one by one so that they stay apart from the default case, which raises.
        case QO_VALUE_TYPE_PWA_WAVE:
        case QO_VALUE_TYPE_BYTE_ARRAY:
        case QO_VALUE_TYPE_TREE_CHANGE_DATA_OLD:
        case QO_VALUE_TYPE_BYTE_ARRAY_TS:
        case QO_VALUE_TYPE_TREE_CHANGE_DATA:
        case QO_VALUE_TYPE_ASYNC_REPLY:
        case QO_VALUE_TYPE_VECTOR_DATA:
            return nullptr;
        default:
            BOOST_THROW_EXCEPTION(QOException("Unknown event type."));
    }
}

}  // namespace

// Clearing searchSamples_ makes the next updateLevelSearch call start a fresh window, so while
// findLevel stays set a new search follows directly.
bool qoTrigger::takeFoundLevel() {
    if (!settings_->findLevel || !levelFound_) {
        return false;
    }
    levelFound_ = false;
    searchSamples_ = 0;
    return true;
}

namespace {

// The field of codes 0 to 7 in a sample with the fields x, y, frequency, phase, aux0 and aux1 of that kind.
template <typename Sample>
double selectedField(uint64_t source, const Sample& sample, double Sample::*x, double Sample::*y,
                     double Sample::*aux0, double Sample::*aux1, const char* illegal) {
    // The member pointers let demodulator and impedance samples share this switch although their
    // fields have different names; frequency and phase are named alike in both.
    switch (source) {
        case triggersource::kX:
            return sample.*x;
        case triggersource::kY:
            return sample.*y;
        case triggersource::kR:
            return std::sqrt(sample.*x * sample.*x + sample.*y * sample.*y);
        case triggersource::kTheta:
            // In radians, from -pi to pi, so a level for this source must be given in radians as
            // well.
            return std::atan2(sample.*y, sample.*x);
        case triggersource::kFrequency:
            return sample.frequency;
        case triggersource::kPhase:
            return sample.phase;
        case triggersource::kAux0:
            return sample.*aux0;
        case triggersource::kAux1:
            return sample.*aux1;
        default:
            // Raised while a sample is read, not when the trigger is created, because the source
            // may change at any time. A negative source was cast to a huge unsigned value and ends
            // up here too.
            BOOST_THROW_EXCEPTION(QOAPIException(illegal));
    }
}

}  // namespace

double qoTrigger::getDemodSampleValue(const qoDemodSample& sample) const {
    return selectedField(static_cast<uint64_t>(settings_->source), sample, &qoDemodSample::x, &qoDemodSample::y,
                         &qoDemodSample::auxin0, &qoDemodSample::auxin1, "Illegal source for demodulator trigger.");
}

// This sample type offers only the two auxiliary channels, so every other source code raises.
double qoTrigger::getAuxInSampleValue(const qoAuxInSample& sample) const {
    switch (static_cast<uint64_t>(settings_->source)) {
        case triggersource::kAux0:
            return sample.ch0;
        case triggersource::kAux1:
            return sample.ch1;
        default:
            BOOST_THROW_EXCEPTION(QOAPIException("Illegal source for auxin trigger."));
    }
}

double qoTrigger::getImpedanceSampleValue(const CoreImpedanceSample& sample) const {
    return selectedField(static_cast<uint64_t>(settings_->source), sample, &CoreImpedanceSample::realz,
                         &CoreImpedanceSample::imagz, &CoreImpedanceSample::param0, &CoreImpedanceSample::param1,
                         "Illegal source for impedance trigger.");
}

// The delay is settled once per trigger object: after waitingForStart_ turns false, later changes
// of the setting have no effect. The callers skip this method during a level search, so the delay
// counts from the first sample after it.
bool qoTrigger::startDelayPassed(int64_t t) {
    if (!waitingForStart_) {
        return true;
    }
    if (firstSample_) {
        firstSample_ = false;
        if (settings_->delay < 0) {
            // Subtracting the negative tick count moves the start forward. With a delay of -2 s, a
            // clock period of 0.25 s and a first sample at 100, the start is 108; a sample at 108
            // is still refused and one at 109 passes.
            startTime_ = t - ticksOf(settings_->delay, clockPeriod_);
            return false;
        }
        waitingForStart_ = false;
        return true;
    }
    if (t - startTime_ <= 0) {
        return false;
    }
    waitingForStart_ = false;
    return true;
}

bool qoTrigger::holdoffElapsed(int64_t t) const {
    if (!triggered_) {
        return true;
    }
    // With a holdoffCount of 2, the first two candidates after a trigger are refused and counted,
    // and the third is judged by the time alone. Candidates refused for the time count as well.
    if (skippedCandidates_ < static_cast<uint64_t>(settings_->holdoffCount)) {
        return false;
    }
    // A negative hold-off counts as none (compared unsigned it would block every later trigger).
    const int64_t holdoff = std::max<int64_t>(0, ticksOf(settings_->holdoffTime, clockPeriod_));
    // Strictly greater, so even without a hold-off a second candidate at the same tick as the last
    // trigger is refused.
    return static_cast<uint64_t>(t - lastTriggerTime_) > static_cast<uint64_t>(holdoff);
}

void qoTrigger::markTriggered(int64_t t) {
    triggered_ = true;
    skippedCandidates_ = 0;
    lastTriggerTime_ = t;
}

bool qoTrigger::fireAfterHoldoff(int64_t t) {
    if (holdoffElapsed(t)) {
        markTriggered(t);
        return true;
    }
    // Only real candidates may come here, which is why the rules test their own condition first;
    // calling this for each element would use up holdoffCount too early.
    ++skippedCandidates_;
    return false;
}

// Tracks minimum and maximum over a window of 0.1 s and derives level and hysteresis from them.
// Until takeFoundLevel resets the search, further samples keep widening the range and refreshing
// the result.
void qoTrigger::updateLevelSearch(int64_t t, double s) {
    if (searchSamples_ == 0) {
        searchMin_ = searchMax_ = s;
        searchStart_ = static_cast<uint64_t>(t);
        // Kept in ticks, as the timestamps are; a clock period of 0.001 s gives a window of about
        // 100 ticks.
        searchWindow_ = static_cast<uint64_t>(0.1 / clockPeriod_);
        searchSamples_ = 1;
        return;
    }
    searchMin_ = std::min(searchMin_, s);
    searchMax_ = std::max(searchMax_, s);
    if (static_cast<uint64_t>(t) - searchStart_ > searchWindow_) {
        const int64_t edge = settings_->edge;
        // A fraction of the range, and twice as large when both edges are selected: a signal from
        // -1 to 3 gives 0.4 for one edge and 0.8 for both.
        foundHysteresis_ = (searchMax_ - searchMin_) * (edge == 1 || edge == 2 ? 0.1 : 0.2);
        const int64_t type = settings_->type;
        // Types 4 and 7 search on the difference from the filtered signal, so their level is zero.
        // Otherwise it is the middle of the range, 1 for a signal from -1 to 3.
        foundLevel_ = type == 4 || type == 7 ? 0.0 : (searchMax_ + searchMin_) * 0.5;
        levelFound_ = true;
    }
    ++searchSamples_;
}

// A sample for which the filter's step returns false goes no further, neither into the trace nor
// to the rule. The trace is extended before the search branch, so it keeps growing during a level
// search.
bool qoFilteredTrigger::processSample(Rule rule, int64_t t, double v) {
    if (!filter_.step(v, static_cast<uint64_t>(t))) {
        return false;
    }
    if (filter_.traceCounter() == 0) {
        lowpassTrace_.emplace_back(t, filter_.y1());
    }
    const bool tracking = rule == Rule::trackingEdge || rule == Rule::trackingPulse;
    if (settings().findLevel) {
        // The search must look at the same quantity the rule will compare, which for the tracking
        // kinds is the distance of the raw value from the filtered one.
        updateLevelSearch(t, tracking ? v - filter_.y1() : filter_.y1());
        return false;
    }
    switch (rule) {
        case Rule::edge:
            return processEdge(t, filter_.y1());
        case Rule::pulse:
            return processPulse(t, filter_.y1());
        case Rule::trackingEdge:
            // The tracking rules get the raw value, since they subtract the filtered signal
            // themselves.
            return processTrackingEdge(t, v);
        case Rule::trackingPulse:
            return processTrackingPulse(t, v);
    }
    return false;
}

void qoFilteredTrigger::arm(double d) {
    if (armed_) {
        return;
    }
    if (d <= settings().lowerThreshold) {
        armed_ = true;
        above_ = false;
    } else if (d >= settings().upperThreshold) {
        armed_ = true;
        above_ = true;
    }
}

// Must run after the firing decision, because fireInterpolated still needs the previous difference
// and time to place the crossing.
void qoFilteredTrigger::remember(int64_t t, double x, double d) {
    previousDifference_ = d;
    havePrevious_ = true;
    previousValue_ = x;
    previousTime_ = t;
}

// Draws a straight line between the previous and the current sample and sets the trigger time to
// where it meets the level. The hold-off is judged by the sample time t, but the next one is
// measured from the interpolated time.
bool qoFilteredTrigger::fireInterpolated(int64_t t, double d) {
    if (!holdoffElapsed(t)) {
        ++skippedCandidates_;
        return false;
    }
    if (d == previousDifference_) {
        markTriggered(t);
        return true;
    }
    // The two differences have opposite signs or the earlier is zero, so f is zero or negative and
    // subtracting it moves forward. From -1 at tick 100 to 3 at tick 104, f is 4 * -1 / 4 = -1 and
    // the trigger lies at 101.
    const double f = static_cast<double>(static_cast<uint64_t>(t - previousTime_)) * previousDifference_ /
                     (d - previousDifference_);
    markTriggered(previousTime_ - static_cast<int64_t>(f));
    return true;
}

// Fires at the first sample beyond the level, while above_ changes only at a threshold. With an
// upperThreshold of 1, the differences -1, 0.5, 2 fire at 0.5 and set above_ at 2, where the
// positive previous difference prevents a second trigger.
bool qoFilteredTrigger::crossEdge(int64_t t, double x, double d) {
    const TriggerSettings& s = settings();
    bool fired = false;
    if (d > 0 && !above_) {
        // A previous difference of exactly zero counts as not yet crossed, so -1, 0, 2 fires on
        // the last sample with the time of the middle one. While unarmed, the first arrival above
        // only sets the side below.
        if (havePrevious_ && previousDifference_ <= 0 && armed_ && hasBit(s.edge, 1)) {
            fired = fireInterpolated(t, d);
        }
        if (d >= s.upperThreshold) {
            armed_ = true;
            above_ = true;
        }
    } else if (d < 0 && above_) {
        if (havePrevious_ && previousDifference_ >= 0 && armed_ && hasBit(s.edge, 2)) {
            fired = fireInterpolated(t, d);
        }
        if (d <= s.lowerThreshold) {
            armed_ = true;
            above_ = false;
        }
    } else {
        // Reached when the signal stays on its known side or lies exactly on the level; only an
        // unarmed trigger changes here.
        arm(d);
    }
    remember(t, x, d);
    return fired;
}

// Works like crossEdge, but fires at the end of a pulse whose width fits.
bool qoFilteredTrigger::crossPulse(int64_t t, double x, double d) {
    const TriggerSettings& s = settings();
    const auto widthFits = [&] {
        const double width = static_cast<double>(static_cast<uint64_t>(t - crossingTime_)) * clockPeriod();
        // The lower limit is exclusive and the upper one inclusive. With a clock period of 0.5 s,
        // a pulse from tick 10 to 14 lasts 2 s and fits limits of 1 and 2.
        return s.pulseMin < width && width <= s.pulseMax;
    };
    bool fired = false;
    if (d > 0 && !above_) {
        // The edge names the start of the pulse, so the bits are swapped against crossEdge: an
        // upward crossing ends a low pulse, which began with a falling edge (bit 1). widthFits
        // comes before firing, so pulses of the wrong width do not count as skipped candidates.
        if (havePrevious_ && previousDifference_ <= 0 && armed_ && hasBit(s.edge, 2) && widthFits()) {
            fired = fireInterpolated(t, d);
        }
        if (d >= s.upperThreshold) {
            // Starts the next pulse at the sample that reaches the threshold, not at the
            // interpolated crossing. It has to follow the width test above, which still needs the
            // start of the pulse that just ended.
            crossingTime_ = t;
            armed_ = true;
            above_ = true;
        }
    } else if (d < 0 && above_) {
        if (havePrevious_ && previousDifference_ >= 0 && armed_ && hasBit(s.edge, 1) && widthFits()) {
            fired = fireInterpolated(t, d);
        }
        if (d <= s.lowerThreshold) {
            crossingTime_ = t;
            armed_ = true;
            above_ = false;
        }
    } else {
        arm(d);
    }
    remember(t, x, d);
    return fired;
}

// Never returns null: combinations that do not trigger get the base, whose detect does nothing, so
// callers need no special case. The trigger keeps the settings pointer and reads through it on
// each sample, so the settings must outlive it.
std::shared_ptr<qoTrigger> createTrigger(uint32_t valueType, double clockPeriod, TriggerSettings* settings) {
    if (auto kind = kindFor(valueType, settings->type, clockPeriod, settings)) {
        return kind;
    }
    return std::make_shared<qoTrigger>(clockPeriod, settings);
}

}  // namespace kelvor
