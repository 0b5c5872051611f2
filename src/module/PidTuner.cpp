/*
 * Turns a set of PID gains into a cost by trying it on the running loop: the gains are written to
 * the instrument, the error and output streams are polled, and a fresh PidTrialScore judges the
 * samples. Constructing the tuner reads the output limits and subscribes to both streams;
 * destroying it unsubscribes. An optimizer can call it like a function, once readGains() has
 * stored the starting gains that the sign check needs. A candidate becomes the best one only after
 * a second trial at raised gains also ends with a finite cost.
 */
#include "module/PidTuner.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

#include "base/Logging.hpp"
#include "client/QOEvent.hpp"
#include "control/QOInterruptException.hpp"
#include "daq/DAQConnection.hpp"
#include "module/PidTrialScore.hpp"

namespace kelvor {

namespace {

constexpr int64_t kPollTimeoutMs = 200;

struct GainNode {
    control::PidModeBit bit;
    const char* leaf;
    const char* label;
};
// The row order fixes the layout of the gain vectors: rows whose bit is not in the mode are left
// out, so a mode with P and D alone gives {P, D}.
constexpr GainNode kGainNodes[] = {{control::kModeP, "p", " P = "},
                                   {control::kModeI, "i", " I = "},
                                   {control::kModeD, "d", " D = "},
                                   {control::kModeDLimit, "dlimittimeconstant", " D Limit TC = "}};

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

struct TimedSample {
    uint64_t tick;
    double value;
};

// The j-th sample of a stream event. Plain doubles carry no time: their place in the stream (`counted`
// samples came before the event) stands in for it.
TimedSample sampleAt(const QOEvent& event, uint32_t j, uint64_t counted) {
    TimedSample sample{counted + j, 0.0};
    if (event.valueType == QO_VALUE_TYPE_DOUBLE) {
        std::memcpy(&sample.value, event.data + j * sizeof(double), sizeof sample.value);
    } else {
        // A timestamped sample: the value follows its 8-byte time.
        std::memcpy(&sample.tick, event.data + j * 16, sizeof sample.tick);
        std::memcpy(&sample.value, event.data + j * 16 + 8, sizeof sample.value);
    }
    return sample;
}

}  // namespace

// The stream paths are built from root_, so root_ must be declared before them in the class. They
// are kept in lower case because measure() compares them with the lower-cased path of each event.
PidTuner::PidTuner(DAQConnection& connection, const std::string& device, int64_t index, int64_t mode,
                   const std::atomic<bool>& interrupt)
    : connection_(connection),
      root_("/" + device + "/pids/" + std::to_string(index) + "/"),
      errorPath_(lowerCase(root_ + "stream/error")),
      outputPath_(lowerCase(root_ + "stream/value")),
      mode_(mode),
      interrupt_(interrupt),
      event_(std::make_unique<QOEvent>()) {
    lowerLimit_ = connection_.getDouble(pidPath("limitlower"));
    upperLimit_ = connection_.getDouble(pidPath("limitupper"));
    connection_.subscribe(pidPath("stream/error"));
    try {
        connection_.subscribe(pidPath("stream/value"));
    } catch (...) {
        // A constructor that throws runs no destructor, so the first subscription has to be undone
        // here.
        connection_.unsubscribe(pidPath("stream/error"));
        throw;
    }
    connection_.setDouble(pidPath("stream/rate"), kStreamRate);
}

PidTuner::~PidTuner() {
    // An exception that left a destructor would end the program, so a failure is only logged.
    try {
        connection_.unsubscribe(pidPath("stream/error"));
        connection_.unsubscribe(pidPath("stream/value"));
    } catch (const std::exception&) {
        QO_LOG(logging::warning) << "Could not unsubscribe PID stream.";
    }
}

std::string PidTuner::pidPath(const char* leaf) const {
    return root_ + leaf;
}

std::vector<double> PidTuner::readGains() {
    std::vector<double> gains;
    for (const auto& node : kGainNodes) {
        if (mode_ & node.bit) {
            gains.push_back(connection_.getDouble(pidPath(node.leaf)));
        }
    }
    // Kept as the reference for turnsIntegralSign(), which lets every candidate pass while this is
    // empty.
    start_ = gains;
    return gains;
}

bool PidTuner::turnsIntegralSign(const std::vector<double>& gains) const {
    if (!(mode_ & control::kModeI)) {
        return false;
    }
    const size_t integral = (mode_ & control::kModeP) ? 1 : 0;
    if (integral >= start_.size() || integral >= gains.size()) {
        return false;
    }
    // A start of 0 gives a product of 0, so either sign may then be tried; a start of -2 rules out
    // a candidate of 3.
    return start_[integral] * gains[integral] < 0.0;
}

void PidTuner::writeGains(const std::vector<double>& gains) {
    size_t next = 0;
    for (const auto& node : kGainNodes) {
        if ((mode_ & node.bit) && next < gains.size()) {
            connection_.setDouble(pidPath(node.leaf), gains[next++]);
        }
    }
}

std::string PidTuner::describe(const std::vector<double>& gains) const {
    std::ostringstream text;
    size_t next = 0;
    for (const auto& node : kGainNodes) {
        if ((mode_ & node.bit) && next < gains.size()) {
            text << node.label << gains[next++];
        }
    }
    return text.str();
}

std::vector<double> PidTuner::withGainMargin(const std::vector<double>& gains) const {
    std::vector<double> raised = gains;
    size_t next = 0;
    for (const auto& node : kGainNodes) {
        if ((mode_ & node.bit) && next < raised.size()) {
            // The D limit is a time constant, not a gain, so it stays as it is; its place in the
            // vector is still counted.
            if (node.bit != control::kModeDLimit) {
                raised[next] *= kGainMargin;
            }
            ++next;
        }
    }
    return raised;
}

// Runs one trial to its end and returns its cost. The gains stay on the instrument afterwards,
// also when an interruption or a silent stream ends the trial with an exception.
double PidTuner::measure(const std::vector<double>& gains) {
    writeGains(gains);
    QO_LOG(logging::debug) << describe(gains);
    connection_.sync();
    PidTrialScore score(lowerLimit_, upperLimit_);
    int emptyPolls = 0;
    // Each stream counts its own samples, so that samples without a time can still be placed
    // against the other stream by their position.
    uint64_t errorSamples = 0;
    uint64_t outputSamples = 0;
    while (!score.done()) {
        // Looked at before each poll, so a stop waits for at most about one poll timeout plus the
        // handling of one event.
        if (interrupt_.load()) {
            BOOST_THROW_EXCEPTION(control::QOInterruptException());
        }
        event_->clear();
        connection_.pollEvent(event_.get(), kPollTimeoutMs);
        const bool samples = event_->valueType != QO_VALUE_TYPE_NONE && event_->count != 0;
        const std::string path = samples ? lowerCase(event_->path) : std::string();
        if (path == outputPath_) {
            for (uint32_t j = 0; j < event_->count; ++j) {
                const TimedSample output = sampleAt(*event_, j, outputSamples);
                score.addOutput(output.tick, output.value);
            }
            outputSamples += event_->count;
            continue;
        }
        if (path != errorPath_) {
            // Events from other paths count as empty too, and output events leave the count alone:
            // only error samples reset it.
            if (++emptyPolls >= kMaxEmptyPolls) {
                BOOST_THROW_EXCEPTION(QOException("The PID error stream delivered no samples."));
            }
            continue;
        }
        emptyPolls = 0;
        for (uint32_t j = 0; j < event_->count; ++j) {
            const TimedSample error = sampleAt(*event_, j, errorSamples);
            score.addError(error.tick, error.value);
        }
        errorSamples += event_->count;
    }
    if (score.saturated() || score.growing()) {
        QO_LOG(logging::debug) << describe(gains) << (score.saturated() ? " saturates" : " grows");
    }
    return score.cost();
}

double PidTuner::operator()(const std::vector<double>& gains) {
    if (turnsIntegralSign(gains)) {
        QO_LOG(logging::debug) << describe(gains) << " not tried: the integral gain would change its sign";
        return std::numeric_limits<double>::infinity();
    }
    const double cost = measure(gains);
    // The first finite cost is taken whatever its size; later ones must be strictly lower. Other
    // candidates return here, which spares them the second trial.
    if (!std::isfinite(cost) || (!best_.empty() && cost >= bestCost_)) {
        return cost;
    }
    // This trial leaves the raised gains on the instrument, so best_ must be written again before
    // the loop runs with it. Its cost is used only as pass or fail; the cost returned and stored
    // is that of the gains themselves.
    if (!std::isfinite(measure(withGainMargin(gains)))) {
        QO_LOG(logging::debug) << describe(gains) << " lacks the gain margin";
        return std::numeric_limits<double>::infinity();
    }
    best_ = gains;
    bestCost_ = cost;
    return cost;
}

}  // namespace kelvor
