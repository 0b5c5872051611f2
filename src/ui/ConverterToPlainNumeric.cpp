/*
 * Prints a node's newest value to the stream given at construction, with one visit overload per
 * sample type choosing the format. Each overload here checks for an empty node first, since such a
 * node has no last value to read, and then leaves the stream untouched.
 */
#include "ui/ConverterToPlainNumeric.hpp"

#include "base/Logging.hpp"
#include "node/Data.hpp"
#include "node/PwaWave.hpp"
#include "node/Samples.hpp"

#include <boost/format.hpp>

namespace kelvor {

void ConverterToPlainNumeric::visit(qoData<qoPwaWave>& node) {
    if (!node.empty()) {
        *out << boost::format("%0.12g") % node.getLastValue().frequency;
    }
}

// Twelve significant digits without trailing zeros: 0.5 prints as "0.5", and 1e12 switches to
// "1e+12".
void ConverterToPlainNumeric::visit(qoData<CoreDouble>& node) {
    if (!node.empty()) {
        *out << boost::format("%0.12g") % node.getLastValue().value;
    }
}

void ConverterToPlainNumeric::visit(qoData<qoDioSample>& node) {
    if (!node.empty()) {
        *out << boost::format("%ld") % node.getLastValue().bits;
    }
}

void ConverterToPlainNumeric::visit(qoData<qoAuxInSample>& node) {
    if (!node.empty()) {
        const qoAuxInSample& sample = node.getLastValue();
        *out << boost::format("%0.6f, %0.6f") % sample.ch0 % sample.ch1;
    }
}

void ConverterToPlainNumeric::visit(qoData<CoreInteger>& node) {
    if (!node.empty()) {
        *out << boost::format("%lld") % node.getLastValue().value;
    }
}

void ConverterToPlainNumeric::visit(qoData<std::string>& node) {
    if (!node.empty()) {
        *out << node.getLastValue();
    }
}

// Writes nothing either, but logs it, unlike a typed node without data, which is passed over
// silently.
void ConverterToPlainNumeric::visitEmpty() {
    QO_LOG(logging::warning) << "Warning: Returning EmptyNode. Value will be empty.";
}

}  // namespace kelvor
