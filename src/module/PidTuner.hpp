#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "control/PidParams.hpp"

namespace kelvor {

class DAQConnection;
struct QOEvent;

// One tuning run's cost on the instrument: writes a gain vector to the PID, lets its transient pass and
// returns variance² + mean² of the next 10000 samples of its error stream, or +infinity when the loop's output
// reached a limit or its swing grew (PidTrialScore). Remembers the best vector it measured stable. Subscribes
// the error and output streams at 220000 Sa/s while it lives. Module thread only; not copyable (pass it by
// reference).
//
// A disturbance is suppressed better the higher the gains, right up to the edge of stability, and a loop just
// past the edge grows too slowly for any record of a trial to show it: the costs lead the simplex there. So a
// vector that would be the best is measured once more with its P, I and D raised by kGainMargin, and counts
// as stable (and as the best) only if that loop is stable too; otherwise its cost is infinite.
//
// A vector whose integral gain has the other sign than the run's start is not tried: its cost is infinite.
// If the start's loop is stable, such a loop runs away through a slow real pole, too slowly for the record
// right after the write to show it, and the next trial inherits the runaway; the simplex would home in on it.
class PidTuner {
public:
    static constexpr double kStreamRate = 220000.0;
    // Polls of 200 ms that bring no error sample before an evaluation gives up (about 5 s).
    static constexpr int kMaxEmptyPolls = 25;
    // The factor (6 dB) by which the loop gain of a kept vector may grow and the loop still be stable.
    static constexpr double kGainMargin = 2.0;

    PidTuner(DAQConnection& connection, const std::string& device, int64_t index, int64_t mode,
             const std::atomic<bool>& interrupt);
    ~PidTuner();
    PidTuner(const PidTuner&) = delete;
    PidTuner& operator=(const PidTuner&) = delete;

    // The instrument's present gains of the selected kinds: the run's start.
    std::vector<double> readGains();
    // Raises QOInterruptException once interrupt is set, QOException when the stream stays silent.
    double operator()(const std::vector<double>& gains);
    void writeGains(const std::vector<double>& gains);
    // " P = ... I = ...": the selected gains as the log shows them.
    std::string describe(const std::vector<double>& gains) const;

    bool hasBest() const { return !best_.empty(); }
    const std::vector<double>& best() const { return best_; }
    // What the instrument is to keep: the best gains measured stable, or the run's start when none was.
    const std::vector<double>& kept() const { return best_.empty() ? start_ : best_; }

private:
    std::string pidPath(const char* leaf) const;
    bool turnsIntegralSign(const std::vector<double>& gains) const;
    // The gains with P, I and D raised by kGainMargin (the derivative limit's time constant kept).
    std::vector<double> withGainMargin(const std::vector<double>& gains) const;
    // Writes the gains and scores the trial: its cost, +infinity when it saturated or grew.
    double measure(const std::vector<double>& gains);

    DAQConnection& connection_;
    std::string root_;
    std::string errorPath_;
    std::string outputPath_;
    double lowerLimit_ = 0.0;
    double upperLimit_ = 0.0;
    int64_t mode_;
    const std::atomic<bool>& interrupt_;
    std::unique_ptr<QOEvent> event_;
    std::vector<double> start_;
    std::vector<double> best_;
    double bestCost_ = 0.0;
};

}  // namespace kelvor
