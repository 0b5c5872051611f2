#pragma once

#include "control/TransferFn.hpp"

namespace kelvor::control {
namespace {

// The properties most tests build their transfer functions with.
const TransferFnProps continuous;
const TransferFnProps discrete(0.1, 0.0, "", "", "");

}  // namespace
}  // namespace kelvor::control
