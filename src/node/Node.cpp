/*
 * Supplies what a node does when its class overrides nothing: appending or replacing data raises,
 * and the last value reads as NaN.
 */
#include "node/Node.hpp"

#include <limits>

#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "node/DataChunk.hpp"

namespace kelvor {

void qoNode::push_back(const uint64_t&) {
    BOOST_THROW_EXCEPTION(QOException("Illegal mixing of types."));
}

void qoNode::push_back(const int64_t&) {
    BOOST_THROW_EXCEPTION(QOException("Illegal mixing of types."));
}

// Overloads take part in the choice by exact value type, so a node class overrides the one for its
// own type and the others keep raising.
void qoNode::push_back(const double&) {
    BOOST_THROW_EXCEPTION(QOException("Illegal mixing of types."));
}

void qoNode::push_back(const uint8_t&) {
    BOOST_THROW_EXCEPTION(QOException("Illegal mixing of types."));
}

void qoNode::appendData(const QOEvent&) {
    BOOST_THROW_EXCEPTION(QOException("Cannot assign data to qoNode."));
}

void qoNode::replaceData(const QOEvent&) {
    BOOST_THROW_EXCEPTION(QOException("Cannot replace data of qoNode."));
}

double qoNode::getLastDouble() const {
    // NaN compares unequal even to itself, so callers must test for it with std::isnan.
    return std::numeric_limits<double>::quiet_NaN();
}

namespace detail {

void logBufferShrink(uint64_t capacity, uint64_t wanted) {
    QO_LOG(logging::debug) << "Buffer shrinking from " << capacity << " to " << wanted;
}

}  // namespace detail

}  // namespace kelvor
