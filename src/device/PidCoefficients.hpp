#pragma once

#include <optional>

namespace kelvor::detail {

// A controller's coefficients as the instrument stores them: the gains P, I and D and the time constant
// of the derivative's limit (s).
struct PidGains {
    double p = 0.0;
    double i = 0.0;
    double d = 0.0;
    double dLimitTimeConstant = 0.0;
};

// The same as a tab shows them. Plain form: P, I, D and the D limit as its 3 dB bandwidth (Hz, 0 for no
// limit). Time-constant form: P, Ti = P / I, Td = D / P and the D limit's time constant.
struct PidShownGains {
    double p = 0.0;
    double i = 0.0;
    double d = 0.0;
    double dLimit = 0.0;
};

inline constexpr const char* kTcModeZeroWarning = "TC of kI cannot be zero. Will force non-TC mode.";

// Stored gains in the chosen form. A zero I or P in time-constant form gives an infinite or undefined
// value, passed on as it is.
PidShownGains showPidGains(const PidGains& gains, bool timeConstantForm);
// The gains a shown set stands for; empty in time-constant form when P or Ti is 0, which no gains express.
std::optional<PidGains> storePidGains(const PidShownGains& shown, bool timeConstantForm);

}  // namespace kelvor::detail
