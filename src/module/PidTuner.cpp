#include "module/PidTuner.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <sstream>

#include "base/Logging.hpp"
#include "client/QOEvent.hpp"
#include "control/QOInterruptException.hpp"
#include "daq/DAQConnection.hpp"

namespace kelvor {

namespace {

constexpr int64_t kPollTimeoutMs = 200;

struct GainNode {
    control::PidModeBit bit;
    const char* leaf;
    const char* label;
};
constexpr GainNode kGainNodes[] = {{control::kModeP, "p", " P = "},
                                   {control::kModeI, "i", " I = "},
                                   {control::kModeD, "d", " D = "},
                                   {control::kModeDLimit, "dlimittimeconstant", " D Limit TC = "}};

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

double sampleAt(const QOEvent& event, uint32_t j) {
    double value = 0.0;
    if (event.valueType == QO_VALUE_TYPE_DOUBLE) {
        std::memcpy(&value, event.data + j * sizeof(double), sizeof value);
    } else {
        // A timestamped sample: the value follows its 8-byte time.
        std::memcpy(&value, event.data + j * 16 + 8, sizeof value);
    }
    return value;
}

}  // namespace

PidTuner::PidTuner(DAQConnection& connection, const std::string& device, int64_t index, int64_t mode,
                   const std::atomic<bool>& interrupt)
    : connection_(connection),
      root_("/" + device + "/pids/" + std::to_string(index) + "/"),
      errorPath_(lowerCase(root_ + "stream/error")),
      mode_(mode),
      interrupt_(interrupt),
      event_(std::make_unique<QOEvent>()) {
    connection_.subscribe(pidPath("stream/error"));
    connection_.setDouble(pidPath("stream/rate"), kStreamRate);
}

PidTuner::~PidTuner() {
    try {
        connection_.unsubscribe(pidPath("stream/error"));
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

double PidTuner::operator()(const std::vector<double>& gains) {
    if (turnsIntegralSign(gains)) {
        QO_LOG(logging::debug) << describe(gains) << " not tried: the integral gain would change its sign";
        return std::numeric_limits<double>::infinity();
    }
    writeGains(gains);
    QO_LOG(logging::debug) << describe(gains);
    connection_.sync();
    uint64_t n = 0;
    double mean = 0.0;
    double m2 = 0.0;
    int emptyPolls = 0;
    while (n < kSamplesPerEvaluation) {
        if (interrupt_.load()) {
            BOOST_THROW_EXCEPTION(control::QOInterruptException());
        }
        event_->clear();
        connection_.pollEvent(event_.get(), kPollTimeoutMs);
        const bool errorSamples = event_->valueType != QO_VALUE_TYPE_NONE && event_->count != 0 &&
                                  lowerCase(event_->path) == errorPath_;
        if (!errorSamples) {
            if (++emptyPolls >= kMaxEmptyPolls) {
                BOOST_THROW_EXCEPTION(QOException("The PID error stream delivered no samples."));
            }
            continue;
        }
        emptyPolls = 0;
        for (uint32_t j = 0; j < event_->count && n < kSamplesPerEvaluation; ++j) {
            const double v = sampleAt(*event_, j);
            ++n;
            const double delta = v - mean;
            mean += delta / static_cast<double>(n);
            m2 += delta * (v - mean);
        }
    }
    const double variance = m2 / static_cast<double>(n);
    const double cost = variance * variance + mean * mean;
    if (best_.empty() || cost < bestCost_) {
        best_ = gains;
        bestCost_ = cost;
    }
    return cost;
}

}  // namespace kelvor
