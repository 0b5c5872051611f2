#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "module/TriggerLowpassFilter.hpp"
#include "module/TriggerSettings.hpp"
#include "node/Samples.hpp"

namespace kelvor {

struct QOEvent;

// A software trigger: reads the elements of the polled events of one node and queues a `TriggerEvent`
// wherever its rule fires. The base never fires; the kinds below add the rules. Every kind reads its
// settings live, so a changed level or edge applies from the next sample on. Module thread only.
class qoTrigger {
public:
    using Trace = std::vector<std::pair<int64_t, double>>;

    qoTrigger(double clockPeriod, TriggerSettings* settings) : clockPeriod_(clockPeriod), settings_(settings) {}
    virtual ~qoTrigger() = default;

    // recordLimit: without "endless", no more events than this are queued.
    virtual void detect(const QOEvent& /*event*/, std::deque<TriggerEvent>& /*queue*/,
                        uint64_t /*recordLimit*/, int64_t /*moduleTime*/) {}

    // True once when a requested level search has its result.
    bool takeFoundLevel();
    double foundLevel() const { return foundLevel_; }
    double foundHysteresis() const { return foundHysteresis_; }
    uint64_t settingsIndex() const { return settings_->index; }
    // The decimated filtered signal since the module last emptied it.
    Trace& lowpassTrace() { return lowpassTrace_; }

    // The selected field of a sample; raise for a source that the sample type does not have.
    double getDemodSampleValue(const qoDemodSample& sample) const;
    double getAuxInSampleValue(const qoAuxInSample& sample) const;
    double getImpedanceSampleValue(const CoreImpedanceSample& sample) const;

protected:
    // False while the start delay of a negative "delay" runs (it starts with the first sample seen).
    bool startDelayPassed(int64_t t);
    bool holdoffElapsed(int64_t t) const;
    // Fires at t when the hold-off allows it, else counts a skipped candidate.
    bool fireAfterHoldoff(int64_t t);
    void updateLevelSearch(int64_t t, double s);
    void markTriggered(int64_t t);

    const TriggerSettings& settings() const { return *settings_; }
    double clockPeriod() const { return clockPeriod_; }

    bool triggered_ = false;
    uint64_t skippedCandidates_ = 0;
    int64_t lastTriggerTime_ = 0;
    bool levelFound_ = false;
    Trace lowpassTrace_;

private:
    bool waitingForStart_ = true;
    bool firstSample_ = true;
    int64_t startTime_ = 0;
    double searchMin_ = 0.0;
    double searchMax_ = 0.0;
    double foundLevel_ = 0.0;
    double foundHysteresis_ = 0.0;
    uint64_t searchStart_ = 0;
    uint64_t searchWindow_ = 0;
    uint64_t searchSamples_ = 0;
    double clockPeriod_;
    TriggerSettings* settings_;
};

// The state of the kinds that low-pass filter an analogue signal and look for level crossings: edges,
// pulses and their tracking forms, which measure the level from the filtered signal.
class qoFilteredTrigger : public qoTrigger {
public:
    qoFilteredTrigger(double clockPeriod, TriggerSettings* settings)
        : qoTrigger(clockPeriod, settings), filter_(clockPeriod, &settings->bandwidth) {}

    const TriggerLowpassFilter& filter() const { return filter_; }

protected:
    enum class Rule { edge, pulse, trackingEdge, trackingPulse };

    // Runs one sample (value v at t) through filter and rule; true when it fires.
    bool processSample(Rule rule, int64_t t, double v);
    bool processEdge(int64_t t, double x) { return startDelayPassed(t) && crossEdge(t, x, x - settings().level); }
    bool processPulse(int64_t t, double x) {
        return startDelayPassed(t) && crossPulse(t, x, x - settings().level);
    }
    bool processTrackingEdge(int64_t t, double x) {
        return startDelayPassed(t) && crossEdge(t, x, x - settings().level - filter_.y1());
    }
    bool processTrackingPulse(int64_t t, double x) {
        return startDelayPassed(t) && crossPulse(t, x, x - settings().level - filter_.y1());
    }

private:
    bool crossEdge(int64_t t, double x, double d);
    bool crossPulse(int64_t t, double x, double d);
    // Arms on the side of the thresholds the signal is on.
    void arm(double d);
    bool fireInterpolated(int64_t t, double d);
    void remember(int64_t t, double x, double d);

    bool havePrevious_ = false;
    double previousDifference_ = 0.0;
    double previousValue_ = 0.0;
    int64_t previousTime_ = 0;
    int64_t crossingTime_ = 0;
    bool armed_ = false;
    bool above_ = false;
    TriggerLowpassFilter filter_;
};

// A new trigger for the events of a node of this value type: the kind that the settings' type selects,
// or the base where the combination does not trigger. Raises "Unknown event type." for a value type
// that no node holds.
std::shared_ptr<qoTrigger> createTrigger(uint32_t valueType, double clockPeriod, TriggerSettings* settings);

}  // namespace kelvor
