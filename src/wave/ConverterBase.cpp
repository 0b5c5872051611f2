/*
 * Reads a converter's settings out of the session's signal properties when it is built; a pair
 * without a signal name keeps index 0 and reference type 0, while the three properties are read
 * either way.
 */
#include "wave/ConverterBase.hpp"

#include "model/SignalProps.hpp"

namespace kelvor {

ConverterBase::ConverterBase(const PathSignalPair& pair, SignalProps& props) {
    if (!pair.signal.empty()) {
        const SignalPropsEntry& entry = props.getNodeProps(pair.path).getSignalProps(pair.signal);
        signalIndex = static_cast<uint64_t>(entry.index);
        sweeperReferenceType = static_cast<int32_t>(entry.referenceType);
    }
    variable = props.getProperty(pair, "variable");
    bw = props.getPropertyBool(pair, "bw");
    power = props.getPropertyBool(pair, "power");
}

}  // namespace kelvor
