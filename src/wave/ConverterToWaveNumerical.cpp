/*
 * Feeds time-stamped samples to a numerical display, which shows either a number or a status. The
 * stream overloads share one template that finds the history window, decides between appending and
 * starting again, and hands each sample to push. There an impedance sample may end as a status
 * code, while samples of the other types go on as values.
 */
#include "wave/ConverterToWaveNumerical.hpp"

#include "base/Logging.hpp"
#include "node/Data.hpp"
#include "wave/ChunkWindow.hpp"
#include "wave/DataProcessorWaveNumerical.hpp"
#include "wave/SampleSelection.hpp"
#include "wave/StatusCodes.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <type_traits>

namespace kelvor {

namespace {

// What an impedance value without a status flag but without a number shows.
constexpr int32_t kNoValidValue = 1;

}  // namespace

void ConverterToWaveNumerical::visit(qoData<CoreCounterSample>& node) {
    convertStream(node);
}

void ConverterToWaveNumerical::visit(qoData<CoreImpedanceSample>& node) {
    convertStream(node);
}

void ConverterToWaveNumerical::visit(qoData<CoreDouble>& node) {
    convertStream(node);
}

void ConverterToWaveNumerical::visit(qoData<qoDemodSample>& node) {
    convertStream(node);
}

void ConverterToWaveNumerical::visitEmpty() {
    QO_LOG(logging::error) << "Warning: Returning EmptyNode. Value will be empty.";
}

// Only impedance samples carry flags, so the status branch is compiled for them alone. It returns
// before addSample, which means a flagged sample leaves no value behind; in incremental mode its
// time is still noted, so that lastTimestamp moves on.
template <class T>
void ConverterToWaveNumerical::push(DataProcessorWaveNumerical& target, const T& sample) const {
    const double value = selectSignal(sample, signalIndex);
    if constexpr (std::is_same_v<T, CoreImpedanceSample>) {
        const int32_t code = statusCodeFromFlags(sample.flags, signalIndex);
        if (code != 0 || std::isnan(value)) {
            // A NaN without a flag must not leave the last number on show as if it were valid.
            target.statusCode = code != 0 ? code : kNoValidValue;
            if (target.incremental) {
                target.lastTimestamp = sample.timestamp;
            }
            return;
        }
    }
    target.addSample(sample.timestamp, value);
}

template <class T>
void ConverterToWaveNumerical::convertStream(qoData<T>& node) {
    auto* target = dynamic_cast<DataProcessorWaveNumerical*>(processor);
    if (target == nullptr || node.empty()) {
        return;
    }
    std::optional<ChunkWindow<T>> found = historyWindow(node, *target);
    if (!found) {
        return;
    }
    ChunkWindow<T>& window = *found;
    if (window.sampleCount == 0) {
        // Nothing falls into the window, so the newest sample of the node stands in for it. A NaN
        // is dropped here for the other types, but an impedance NaN still goes to push, which
        // turns it into a status.
        if (target->restartOnEmpty) {
            target->restart(1, false);
            const T& newest = node.getLastValue();
            if constexpr (std::is_same_v<T, CoreImpedanceSample>) {
                push(*target, newest);
            } else if (!std::isnan(selectSignal(newest, signalIndex))) {
                push(*target, newest);
            }
        }
        return;
    }
    // A negative width is raised to 0 before the cast, as it would otherwise become a huge
    // unsigned count. At a width of 500, a window of 2000 expected samples takes the append path
    // with 500 / 5 = 100, while one of 300 is pushed again as a whole.
    const auto columns = static_cast<uint64_t>(std::max(target->mapping.width, 0));
    if (window.expectedCount() > columns) {
        uint64_t resume = window.windowStart;
        if (target->prepareAppend(resume, columns / 5, node.clockBase)) {
            window.seekAfter(resume);
        }
    } else {
        target->restart(window.sampleCount, false);
    }
    for (const auto& range : window.ranges) {
        const auto& data = range.chunk->data;
        for (std::size_t i = range.first; i < range.last; ++i) {
            push(*target, data[i]);
        }
    }
    target->updateDataRange();
}

}  // namespace kelvor
