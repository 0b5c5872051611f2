/*
 * Turns the value type of an event into a new node of the matching sample class. The switch also
 * picks the timestamped flag, which the connection reads after appending: a node with 0 gets its
 * stamp from the connection, a node with 1 brings its own.
 */
#include "daq/EventNodeFactory.hpp"

#include "base/Exception.hpp"
#include "client/QOEvent.hpp"
#include "node/Data.hpp"

#include <boost/make_shared.hpp>

namespace kelvor {

namespace {

template <typename T>
qoNodePtr make(std::uint8_t timestamped) {
    return boost::make_shared<qoData<T>>(timestamped);
}

}  // namespace

qoNodePtr createEventNode(std::uint32_t valueType) {
    switch (valueType) {
        // The plain type and its _TS counterpart share a class and differ in the flag: CoreDouble
        // is made with 0 here and with 1 for QO_VALUE_TYPE_DOUBLE_TS.
        case QO_VALUE_TYPE_DOUBLE:
            return make<CoreDouble>(0);
        case QO_VALUE_TYPE_INTEGER:
            return make<CoreInteger>(0);
        case QO_VALUE_TYPE_DEMOD_SAMPLE:
            return make<qoDemodSample>(1);
        case QO_VALUE_TYPE_SCOPE_WAVE_OLD:
            return make<qoScopeWave>(0);
        case QO_VALUE_TYPE_AUXIN_SAMPLE:
            return make<qoAuxInSample>(1);
        case QO_VALUE_TYPE_DIO_SAMPLE:
            return make<qoDioSample>(1);
        case QO_VALUE_TYPE_BYTE_ARRAY:
            return make<std::string>(0);
        case QO_VALUE_TYPE_PWA_WAVE:
            return make<qoPwaWave>(1);
        case QO_VALUE_TYPE_TREE_CHANGE_DATA_OLD:
            return make<qoTreeChanged>(0);
        case QO_VALUE_TYPE_DOUBLE_TS:
            return make<CoreDouble>(1);
        case QO_VALUE_TYPE_INTEGER_TS:
            return make<CoreInteger>(1);
        case QO_VALUE_TYPE_SCOPE_WAVE:
        case QO_VALUE_TYPE_SCOPE_WAVE_EX:
            return make<qoScopeWave>(1);
        case QO_VALUE_TYPE_BYTE_ARRAY_TS:
            return make<std::string>(1);
        case QO_VALUE_TYPE_CNT_SAMPLE:
            return make<CoreCounterSample>(1);
        case QO_VALUE_TYPE_TREE_CHANGE_DATA:
            return make<qoTreeChanged>(1);
        case QO_VALUE_TYPE_ASYNC_REPLY:
            return make<CoreAsyncReply>(1);
        case QO_VALUE_TYPE_VECTOR_DATA:
            return make<CoreVectorData>(1);
        case QO_VALUE_TYPE_IMPEDANCE_SAMPLE:
            return make<CoreImpedanceSample>(1);
        // Raised before a node exists, so an event of unknown type adds nothing to the tree being
        // filled.
        default:
            BOOST_THROW_EXCEPTION(QOException("Unknown event type."));
    }
}

}  // namespace kelvor
