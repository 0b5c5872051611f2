#pragma once

#include <chrono>

#include "base/BuildTimeScale.hpp"

namespace kelvor {

// An open question to the data server older than this (DAQConnection::unansweredByServer): the server does
// not answer now (it may be held or frozen), and every request to it would wait for its time-out.
inline constexpr std::chrono::milliseconds kLateAnswerLimit{2000 * kBuildTimeScale};

}  // namespace kelvor
