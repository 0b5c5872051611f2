#pragma once

#include "node/Data.hpp"

namespace kelvor {

struct QOEvent;

namespace detail {

// Append the samples of one data-server event to the node's last chunk. The node must have a chunk.
void appendEvent(qoData<CoreDouble>& node, const QOEvent& event);
void appendEvent(qoData<CoreInteger>& node, const QOEvent& event);
void appendEvent(qoData<CoreAsyncReply>& node, const QOEvent& event);
void appendEvent(qoData<CoreCounterSample>& node, const QOEvent& event);
void appendEvent(qoData<CoreImpedanceSample>& node, const QOEvent& event);
void appendEvent(qoData<CoreVectorData>& node, const QOEvent& event);
void appendEvent(qoData<qoAuxInSample>& node, const QOEvent& event);
void appendEvent(qoData<qoDemodSample>& node, const QOEvent& event);
void appendEvent(qoData<qoDioSample>& node, const QOEvent& event);
void appendEvent(qoData<qoPwaWave>& node, const QOEvent& event);
void appendEvent(qoData<qoScopeWave>& node, const QOEvent& event);
void appendEvent(qoData<qoTreeChanged>& node, const QOEvent& event);
void appendEvent(qoData<std::string>& node, const QOEvent& event);

}  // namespace detail
}  // namespace kelvor
