#pragma once

#include "model/SessionContext.hpp"
#include "node/Samples.hpp"

#include <optional>
#include <string>

namespace kelvor::detail {

// The newest sample of a demodulator's sample node: from the session's polled tree while an element of
// the page streams it, otherwise read once from the data server (which waits for its answer, within the
// connection's bound). Empty when neither has one: the node is not streamed, unknown, or the data server
// is not reached.
std::optional<qoDemodSample> newestDemodSample(const InstrumentServices& instrument, const std::string& path);

}  // namespace kelvor::detail
